document.getElementById("root").dataset.fallback = "true";

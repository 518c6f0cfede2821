document.body.dataset.fallback = "true";

import { useEffect } from "react";
import { useSettingsStore } from "../settings";

/** Keeps the class "dark" on the document exactly while the theme is dark. */
export function ThemeApplier() {
  const theme = useSettingsStore((s) => s.theme);
  useEffect(() => {
    document.documentElement.classList.toggle("dark", theme === "dark");
  }, [theme]);
  return null;
}

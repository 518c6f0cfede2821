import { useEffect } from "react";
import { listen } from "../bridge";
import { openGuide } from "./guide";
import { reportError } from "./reporting";

/** The application menu's "open-guide" request, heard for the frame's whole life. */
export function useGuideMenuListener(): void {
  useEffect(() => {
    try {
      return listen("open-guide", () => void openGuide("menu"));
    } catch (error) {
      console.error("[Guia] Erro ao ouvir o menu do guia:", error);
      reportError("guide.menuListener", error);
      return undefined;
    }
  }, []);
}

import { useEffect, useState } from "react";
import { loadSystemFonts } from "./controller";

export interface SystemFonts {
  fonts: string[];
  loaded: boolean;
}

const NOT_LOADED: SystemFonts = { fonts: [], loaded: false };

/** The system's font families, once the shared request has answered while the screen is still open. */
export function useSystemFonts(): SystemFonts {
  const [state, setState] = useState<SystemFonts>(NOT_LOADED);
  useEffect(() => {
    let open = true;
    void loadSystemFonts().then((fonts) => {
      if (open) setState({ fonts, loaded: true });
    });
    return () => {
      open = false;
    };
  }, []);
  return state;
}

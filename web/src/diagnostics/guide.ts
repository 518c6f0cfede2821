// Links into the user guide on the maker's web site.
import { commands, openUrl } from "../bridge";
import { SITE_URL } from "../addresses";
import { reportError, trackEvent } from "./reporting";

export const GUIDE_SECTIONS = {
  visual: { slug: "configuracoes-visual", tooltip: "Guia: personalize cores, fontes e fundo da projeção." },
  sistema: { slug: "configuracoes-sistema", tooltip: "Guia: atualizações, sincronização e áudio." },
  louvor: { slug: "louvor", tooltip: "Guia: como buscar louvores e montar o culto." },
  culto: { slug: "culto", tooltip: "Guia: como montar e importar a lista do culto." },
  editar: { slug: "editar", tooltip: "Guia: como adicionar e editar louvores." },
  biblia: { slug: "biblia", tooltip: "Guia: como buscar e projetar textos bíblicos." },
  galeria: { slug: "galeria", tooltip: "Guia: como organizar e projetar imagens." },
  relogio: { slug: "relogio", tooltip: "Guia: como projetar o relógio e o timer." },
} as const;

export type GuideSection = keyof typeof GUIDE_SECTIONS;

export const GUIDE_HOME_URL = `${SITE_URL}/guia`;

export const guideSectionUrl = (section: GuideSection) => `${GUIDE_HOME_URL}/${GUIDE_SECTIONS[section].slug}`;

/** The section's page when it exists (or when that cannot be told), else the guide's home. */
async function guideAddress(section?: GuideSection): Promise<string> {
  if (!section) return GUIDE_HOME_URL;
  const url = guideSectionUrl(section);
  try {
    return (await commands.guide_section_exists({ url })) ? url : GUIDE_HOME_URL;
  } catch {
    return url;
  }
}

/** Opens the guide (or one of its sections) in the default browser. */
export async function openGuide(entry: string, section?: GuideSection): Promise<void> {
  trackEvent("guide_opened", { entry });
  try {
    await openUrl(await guideAddress(section));
  } catch (error) {
    console.error("[Guia] Erro ao abrir o guia:", error);
    reportError("guide.open", error, { entry });
  }
}

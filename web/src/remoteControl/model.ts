// The phone remote's pure parts: the relayed command and its result, the
// snapshot the phones read, and the panel's texts.
import type { Json, Song } from "../bridge";
import { payloadOfSlide, type SlideItem, type SlidePayload } from "../projection";
import type { ProjectionPayload } from "../slides";

/** A phone's command or read, as the server relays it. */
export interface RemoteCommand {
  cmdId: number;
  clientId: string;
  kind: "cmd" | "read";
  name: string;
  args: unknown;
}

export type RemoteStatusCode = "ok" | "stale" | "busy" | "error";

export interface RemoteResult {
  status: RemoteStatusCode;
  data?: Json;
  message?: string;
}

/** "clock": the clock or the countdown holds the screen (not frozen). */
export type ConsoleState = "idle" | "projecting" | "frozen" | "clock";

export const OK: RemoteResult = { status: "ok" };
export const STALE: RemoteResult = { status: "stale" };
export const BUSY: RemoteResult = { status: "busy" };
export const okWith = (data: Json): RemoteResult => ({ status: "ok", data });
export const failure = (message: string): RemoteResult => ({ status: "error", message });

export function consoleStateOf(isProjecting: boolean, isFrozen: boolean, clockOnScreen = false): ConsoleState {
  if (isFrozen) return "frozen";
  if (clockOnScreen) return "clock";
  return isProjecting ? "projecting" : "idle";
}

export type Args = Record<string, unknown>;

/** The arguments as an object; anything else reads as no arguments. */
export function argsOf(args: unknown): Args {
  return typeof args === "object" && args !== null && !Array.isArray(args) ? (args as Args) : {};
}

export const isInteger = (value: unknown): value is number => Number.isInteger(value);

/** The slide a Bible passage starts on: its first verse when the phone named one, else the first. */
export function bibleStartIndex(verses: unknown): number {
  const first = Array.isArray(verses) && isInteger(verses[0]) ? verses[0] : 1;
  return Math.max(0, first - 1);
}

// ---------- snapshot ----------

export interface RemoteSnapshotItem {
  kind: "song" | "bible";
  id?: number;
  title: string;
  collection: string;
}

export interface RemotePlaylistEntry {
  position: number;
  id: number;
  title: string;
  collection: string;
}

export interface RemoteSnapshot {
  isProjecting: boolean;
  isFrozen: boolean;
  item: RemoteSnapshotItem | null;
  slides: string[];
  activeIndex: number;
  playlist: RemotePlaylistEntry[];
  bibleVersion: string;
  /** The slide as the projection window receives it, without image, clock or paint fields. */
  slide: ProjectionPayload | null;
}

/** What a snapshot is made of, read from the stores at one moment. */
export interface SnapshotInput {
  isProjecting: boolean;
  isFrozen: boolean;
  item: SlideItem | (SlideItem & { id?: number }) | null;
  isBible: boolean;
  slides: string[];
  activeIndex: number;
  playlist: Song[];
  bibleVersion: string;
  payload: SlidePayload | undefined;
}

function snapshotItemOf(item: SnapshotInput["item"], isBible: boolean): RemoteSnapshotItem | null {
  if (!item) return null;
  const id = (item as { id?: unknown }).id;
  return {
    kind: isBible ? "bible" : "song",
    ...(!isBible && isInteger(id) ? { id } : {}),
    title: item.title,
    collection: item.collection,
  };
}

export function buildSnapshot(input: SnapshotInput): RemoteSnapshot {
  return {
    isProjecting: input.isProjecting,
    isFrozen: input.isFrozen,
    item: snapshotItemOf(input.item, input.isBible),
    slides: input.item ? input.slides : [],
    activeIndex: input.activeIndex,
    playlist: input.playlist.map((song, position) => ({
      position,
      id: song.id,
      title: song.title,
      collection: song.collection,
    })),
    bibleVersion: input.bibleVersion,
    slide: input.item && input.payload ? payloadOfSlide(input.payload) : null,
  };
}

// ---------- panel texts ----------

export const COPY_FAILED = "Não foi possível copiar o endereço.";
export const SNAPSHOT_FAILED = "Falha ao sincronizar com os celulares.";
export const QR_FAILED = "Não foi possível gerar o QR code. Digite o endereço no celular.";
export const STATUS_RUNNING =
  "Ativo na rede local. Qualquer celular com o QR code ou o código pode controlar a projeção.";
export const STATUS_STOPPED = "Desativado. Nenhuma porta aberta.";
export const INTERFACE_LOST = "A rede caiu ou mudou. Os celulares ficam sem acesso até a rede voltar.";
export const CODE_ROTATED = "Código renovado após várias tentativas incorretas.";
export const KICK_ALL = "Desconectar todos";
export const KICK_ALL_ARMED = "Confirmar: desconectar todos";
export const KICK_ALL_HINT = `Desconectar um celular não o impede de entrar de novo com o QR code. Use "${KICK_ALL}" (renova o QR code e o código) ou defina uma senha.`;
export const PASSWORD_HINT =
  "Trocar a senha ou desconectar todos renova o QR code e derruba os celulares. Recomendamos usar uma senha: quem vê o QR code consegue conectar.";
export const TIPS = [
  "O celular precisa estar no mesmo Wi-Fi do computador (não use a rede de visitantes).",
  "No Windows, permita o app no Firewall quando o aviso aparecer (rede privada).",
  "No macOS, aceite o pedido de acesso à rede local ao ativar.",
  "No Linux, libere a porta no firewall (ufw ou firewalld).",
] as const;

export const KICK_ALL_ARM_MS = 4000;
export const COPIED_MS = 2000;
export const QR_SIZE = 200;

export function deviceCountText(n: number): string {
  return n === 1 ? "1 dispositivo conectado" : `${n} dispositivos conectados`;
}

/** A connection time (Unix seconds) as the operator's local hour and minute. */
export function deviceSinceText(since: number): string {
  return new Date(since * 1000).toLocaleTimeString("pt-BR", { hour: "2-digit", minute: "2-digit" });
}

// The support and feedback dialog's state and its send.
import { create } from "zustand";
import { CommandError, commands } from "../bridge";
import { useSettingsStore } from "../settings";

export const CONTACT_EMAIL_MAX = 254;
export const FEEDBACK_CLOSE_DELAY_MS = 2000;

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** A contact address: at most 254 characters, "x@y.z" with no blanks and one at sign. */
export const isValidContactEmail = (address: string) => address.length <= CONTACT_EMAIL_MAX && EMAIL.test(address);

/** Whether the (trimmed) address blocks sending. */
export const contactEmailBlocks = (address: string) => {
  const trimmed = address.trim();
  return trimmed !== "" && !isValidContactEmail(trimmed);
};

export interface FeedbackState {
  isOpen: boolean;
  isOnline: boolean;
  isSending: boolean;
  error: string | null;
  success: boolean;
  name: string;
  message: string;
  email: string;
}

const INITIAL: FeedbackState = {
  isOpen: false,
  isOnline: true,
  isSending: false,
  error: null,
  success: false,
  name: "",
  message: "",
  email: "",
};

export const useFeedbackStore = create<FeedbackState>()(() => INITIAL);

const set = (patch: Partial<FeedbackState>) => useFeedbackStore.setState(patch);
const get = () => useFeedbackStore.getState();

// Each opening is a session; answers and timers of an earlier one are dropped.
let session = 0;

async function probe(own: number): Promise<void> {
  let online = false;
  try {
    online = (await commands.check_connectivity()) === true;
  } catch {
    online = false;
  }
  if (own === session && get().isOpen) set({ isOnline: online });
}

export function openFeedback(): void {
  const own = ++session;
  const { feedbackUserName, feedbackUserEmail } = useSettingsStore.getState();
  set({
    name: feedbackUserName,
    email: feedbackUserEmail,
    message: "",
    error: null,
    success: false,
    isOnline: true,
    isOpen: true,
  });
  void probe(own);
}

export function closeFeedback(): void {
  session++;
  set({ isOpen: false, error: null, success: false, message: "" });
}

export function feedbackOnline(): void {
  if (get().isOpen) void probe(session);
}

export function feedbackOffline(): void {
  if (get().isOpen) set({ isOnline: false });
}

export const setFeedbackName = (name: string) => set({ name });
export const setFeedbackMessage = (message: string) => set({ message });
export const setFeedbackEmail = (email: string) => set({ email });

export async function sendFeedback(): Promise<void> {
  const own = session;
  const state = get();
  const name = state.name.trim();
  const message = state.message.trim();
  const email = state.email.trim();
  if (state.isSending || !name || !message || contactEmailBlocks(email)) return;
  set({ isSending: true, error: null });
  try {
    await commands.save_setting({ key: "feedback_user_name", value: name });
    await commands.save_setting({ key: "feedback_user_email", value: email });
    useSettingsStore.setState({ feedbackUserName: name, feedbackUserEmail: email });
    await commands.send_feedback({ name, message, contactEmail: email || null });
    if (own !== session) return;
    set({ success: true });
    setTimeout(() => {
      if (own === session) closeFeedback();
    }, FEEDBACK_CLOSE_DELAY_MS);
  } catch (error) {
    // The back end's own text when there is one.
    const text = typeof error === "string" ? error : error instanceof CommandError ? error.message : "Erro ao enviar feedback";
    if (own === session) set({ error: text });
  } finally {
    set({ isSending: false });
  }
}

export function resetFeedback(): void {
  session++;
  useFeedbackStore.setState(INITIAL);
}

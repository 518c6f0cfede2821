import { useEffect } from "react";
import {
  closeFeedback,
  feedbackOffline,
  feedbackOnline,
  openFeedback,
  sendFeedback,
  setFeedbackEmail,
  setFeedbackMessage,
  setFeedbackName,
  useFeedbackStore,
} from "./feedback";

const actions = {
  open: openFeedback,
  close: closeFeedback,
  send: sendFeedback,
  setName: setFeedbackName,
  setMessage: setFeedbackMessage,
  setEmail: setFeedbackEmail,
};

/** The feedback dialog's state and actions; while it is open the network's comings and goings are followed. */
export function useFeedback() {
  const state = useFeedbackStore();
  const isOpen = state.isOpen;
  useEffect(() => {
    if (!isOpen) return;
    window.addEventListener("online", feedbackOnline);
    window.addEventListener("offline", feedbackOffline);
    return () => {
      window.removeEventListener("online", feedbackOnline);
      window.removeEventListener("offline", feedbackOffline);
    };
  }, [isOpen]);
  return { ...state, ...actions };
}

export type UseFeedback = ReturnType<typeof useFeedback>;

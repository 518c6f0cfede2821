// What the operator asks for help with: the feedback dialog (its contact comes
// from the settings) and the guide's "?" button (hidden while projecting).
export {
  CONTACT_EMAIL_MAX,
  isValidContactEmail,
  openFeedback,
  resetFeedback,
  useFeedbackStore,
} from "./feedback";
export type { FeedbackState } from "./feedback";
export { useFeedback } from "./useFeedback";
export type { UseFeedback } from "./useFeedback";
export { FeedbackDialog } from "./FeedbackDialog";
export { GuideHelpButton } from "./GuideHelpButton";

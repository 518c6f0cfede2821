import { useCallback, useState } from "react";
import { useUiStore, type Tab } from "../frame";
import { currentScreenState, stopForTabChange, tabChangeNeedsConfirmation } from "./tabGuard";

export function useTabGuard() {
  const [showModal, setShowModal] = useState(false);
  const [pendingTab, setPendingTab] = useState<Tab | null>(null);

  const handleTabChange = useCallback((tab: Tab) => {
    if (!tabChangeNeedsConfirmation(tab, currentScreenState())) {
      useUiStore.getState().setActiveTab(tab);
      return;
    }
    setPendingTab(tab);
    setShowModal(true);
  }, []);

  const cancelTabChange = useCallback(() => {
    setShowModal(false);
    setPendingTab(null);
  }, []);

  const confirmTabChange = useCallback(async () => {
    const tab = pendingTab;
    await stopForTabChange();
    if (tab) useUiStore.getState().setActiveTab(tab);
    setShowModal(false);
    setPendingTab(null);
  }, [pendingTab]);

  return { handleTabChange, showModal, pendingTab, confirmTabChange, cancelTabChange };
}

// Loaded into KWin at the program's start and unloaded at its exit: reports every activated
// window, and a change of the active one's full-screen state, to the program on the session bus.
// KWin 5 names the active window a client, KWin 6 a window.
(function () {
    const service = "app.orvane.Focus";
    const kwin6 = workspace.windowActivated !== undefined;
    let watched = null;

    function kind(w) {
        if (w.desktopWindow) return "desktop";
        if (w.dock) return "dock";
        if (w.notification || w.criticalNotification) return "notification";
        if (w.popupMenu) return "popup_menu";
        if (w.dropdownMenu) return "dropdown_menu";
        return "normal";
    }

    // Every value goes as text, so the call's signature is the same whatever KWin makes of numbers.
    function report(w) {
        if (!w) {
            callDBus(service, "/app/orvane/Focus", "app.orvane.Focus", "Activated", "", "0", "", "", "normal", "0", "0");
            return;
        }
        callDBus(service, "/app/orvane/Focus", "app.orvane.Focus", "Activated", String(w.internalId),
                 String(w.pid > 0 ? w.pid : 0), String(w.resourceClass || ""), String(w.desktopFileName || ""),
                 kind(w), w.fullScreen ? "1" : "0", w.windowId > 0 ? String(w.windowId) : "0");
    }

    function activated(w) {
        if (watched && watched.fullScreenChanged) watched.fullScreenChanged.disconnect(changed);
        watched = w;
        if (w && w.fullScreenChanged) w.fullScreenChanged.connect(changed);
        report(w);
    }

    function changed() {
        report(watched);
    }

    (kwin6 ? workspace.windowActivated : workspace.clientActivated).connect(activated);
    activated(kwin6 ? workspace.activeWindow : workspace.activeClient);
})();

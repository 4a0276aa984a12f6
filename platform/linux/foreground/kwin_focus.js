// Loaded into KWin at the program's start and unloaded at its exit: reports every activated
// window, and a change of the active one's full-screen state or monitor or the end of its move
// or resize, to the program on the session bus. KWin 5 names the active window a client, KWin 6
// a window; 5 says screenChanged and clientFinishUserMovedResized, 6 outputChanged and
// interactiveMoveResizeFinished. Each move step is not told: the frame serves to find the monitor.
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
    // The frame is "x,y,width,height" in whole pixels of the desktop's layout (KWin 5.27 keeps it
    // fractional), in one argument: callDBus passes at most nine.
    function report(w) {
        if (!w) {
            callDBus(service, "/app/orvane/Focus", "app.orvane.Focus", "Activated", "", "0", "", "", "normal", "0", "0",
                     "0,0,0,0");
            return;
        }
        const f = w.frameGeometry;
        const whole = (v) => String(f && Number.isFinite(v) ? Math.round(v) : 0);
        callDBus(service, "/app/orvane/Focus", "app.orvane.Focus", "Activated", String(w.internalId),
                 String(w.pid > 0 ? w.pid : 0), String(w.resourceClass || ""), String(w.desktopFileName || ""),
                 kind(w), w.fullScreen ? "1" : "0", w.windowId > 0 ? String(w.windowId) : "0",
                 [whole(f && f.x), whole(f && f.y), whole(f && f.width), whole(f && f.height)].join(","));
    }

    const signals = ["fullScreenChanged", "screenChanged", "outputChanged", "clientFinishUserMovedResized",
                     "interactiveMoveResizeFinished"];

    function activated(w) {
        if (watched)
            for (const s of signals)
                if (watched[s]) watched[s].disconnect(changed);
        watched = w;
        if (w)
            for (const s of signals)
                if (w[s]) w[s].connect(changed);
        report(w);
    }

    function changed() {
        report(watched);
    }

    (kwin6 ? workspace.windowActivated : workspace.clientActivated).connect(activated);
    activated(kwin6 ? workspace.activeWindow : workspace.activeClient);
})();

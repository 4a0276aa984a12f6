// For the headless tests only (the program's own extension takes no screenshot): the shell
// refuses its Screenshot interface to other programs, so this one takes them with the shell's
// own code, lists the windows as mutter stacks them and brings one forward. GNOME Shell 43 form.
const { Gio, GLib, Shell } = imports.gi;
const Main = imports.ui.main;

const IFACE = `<node>
  <interface name="test.orvane.Shot">
    <method name="Screenshot">
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="i" direction="in" name="width"/>
      <arg type="i" direction="in" name="height"/>
      <arg type="s" direction="in" name="path"/>
      <arg type="b" direction="out" name="done"/>
    </method>
    <method name="Windows">
      <arg type="s" direction="out" name="json"/>
    </method>
    <method name="Activate">
      <arg type="t" direction="in" name="id"/>
      <arg type="b" direction="out" name="done"/>
    </method>
    <method name="ActivatePid">
      <arg type="u" direction="in" name="pid"/>
      <arg type="s" direction="in" name="title"/>
      <arg type="b" direction="out" name="done"/>
    </method>
    <method name="Move">
      <arg type="t" direction="in" name="id"/>
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="b" direction="out" name="done"/>
    </method>
  </interface>
</node>`;

class ShotService {
    start() {
        this._impl = Gio.DBusExportedObject.wrapJSObject(IFACE, this);
        this._impl.export(Gio.DBus.session, '/test/orvane/Shot');
        this._owner = Gio.bus_own_name_on_connection(Gio.DBus.session, 'test.orvane.Shot',
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    stop() {
        if (this._owner) Gio.bus_unown_name(this._owner);
        this._owner = 0;
        if (this._impl) this._impl.unexport();
        this._impl = null;
    }

    // A PNG of that rectangle of the stage, in global coordinates, written to an absolute path.
    ScreenshotAsync([x, y, width, height, path], invocation) {
        let stream;
        try {
            if (!GLib.path_is_absolute(path)) throw new Error(`not an absolute path: ${path}`);
            stream = Gio.File.new_for_path(path).replace(null, false, Gio.FileCreateFlags.NONE, null);
        } catch (e) {
            invocation.return_error_literal(Gio.IOErrorEnum, Gio.IOErrorEnum.FAILED, `${e.message}`);
            return;
        }
        const shooter = new Shell.Screenshot();
        shooter.screenshot_area(x, y, width, height, stream, (s, result) => {
            try {
                s.screenshot_area_finish(result);
                stream.close(null);
                invocation.return_value(new GLib.Variant('(b)', [true]));
            } catch (e) {
                invocation.return_error_literal(Gio.IOErrorEnum, Gio.IOErrorEnum.FAILED, `${e.message}`);
            }
        });
    }

    // The windows bottom to top, as the compositor draws them.
    Windows() {
        const list = [];
        for (const actor of global.get_window_actors()) {
            const w = actor.get_meta_window();
            if (!w) continue;
            const r = w.get_frame_rect();
            list.push({
                id: w.get_id(), pid: w.get_pid(), wm_class: w.get_wm_class(), role: w.get_role(),
                title: w.get_title(), frame: [r.x, r.y, r.width, r.height], above: w.is_above(),
                focus: w.has_focus(), shown: actor.visible && !w.minimized,
            });
        }
        return JSON.stringify(list);
    }

    // A window brought forward as the user would, by a click or the switcher: the program's
    // own extension takes such calls from the program alone.
    Activate(id) {
        const w = global.display.list_all_windows().find(v => v.get_id() === id);
        if (!w) return false;
        if (Main.overview.visible) Main.overview.hide();
        w.activate(global.get_current_time());
        return true;
    }

    ActivatePid(pid, title) {
        const w = global.display.list_all_windows().find(v => v.get_pid() === pid && v.get_title() === title);
        return w ? this.Activate(w.get_id()) : false;
    }

    Move(id, x, y) {
        const w = global.display.list_all_windows().find(v => v.get_id() === id);
        if (!w) return false;
        w.move_frame(true, x, y);
        return true;
    }
}

let service = null;

function init() {}

function enable() {
    service = new ShotService();
    service.start();
}

function disable() {
    if (service) service.stop();
    service = null;
}

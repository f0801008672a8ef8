#!/usr/bin/python3
"""The add-in toolbar in a real Calc window (run under a virtual display by run_office_test.sh).

    toolbar_office_test.py --oxt FILE --sim COUNTER-SIM --language-file INI [--screenshot PNG]

Starts an office with a profile of its own, installs the extension into it, opens Calc and
uses the toolbar as a person would, through the office's accessibility interfaces (the same
objects a screen reader reaches): presses Connect and works the dialog against a simulated
counter on 127.0.21.1, then START, PAUSE, START, STOP, checking at each step the buttons'
states as the toolbar shows them and as the dispatch reports them, and that readings arrive
while the sheet scrolls. Exits 0 on success, 1 on a failed check, 77 when it cannot run.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, *[".."] * 5))
SIM_ADDRESS = "127.0.21.1"
# The office's own X11 toolkit: without a window manager the GTK windows of LibreOffice 7.4
# sometimes open 24 x 1 pixels and never grow. The accessibility objects the test uses are
# the office's, the same under either toolkit.
VCL_PLUGIN = os.environ.get("MODEL6284_TEST_VCL_PLUGIN", "gen")
SIM_PORT = 5025
RESOURCE = f"TCPIP::{SIM_ADDRESS}::{SIM_PORT}::SOCKET"
TOOLBAR = "private:resource/toolbar/addon_meterlog.toolbar"
NAMES = ["About Tevra 6284 Tevra-Link", "Connect to Device", "File Access", "Set up Instrument",
         "Get Single Reading", "Logging Charts", "START", "PAUSE", "STOP"]
COMMANDS = ["CTRAbout", "CTRConnect", "CTRFiles", "CTRFuncs", "CTRMeas", "CTRChart",
            "CTRTimerStart", "CTRTimerPause", "CTRTimerStop"]

try:
    import uno
    import unohelper
    from com.sun.star.frame import XStatusListener
    from com.sun.star.task import XInteractionHandler
    from com.sun.star.ucb import XCommandEnvironment
except ImportError as e:
    print(f"skipped: the office's Python bridge is missing ({e})")
    sys.exit(SKIP)

ENABLED, FOCUSED, SHOWING, VISIBLE = 7, 11, 25, 30  # AccessibleStateType
PUSH_BUTTON, LIST, TEXT = 44, 32, 60  # AccessibleRole


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)
    print(f"ok: {what}")


def wait_for(predicate, what, seconds=20.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise Failed(f"timed out: {what}")


class Status(unohelper.Base, XStatusListener):
    """The state the dispatch reports for one button."""

    def __init__(self):
        self.enabled = None
        self.visible = None

    def statusChanged(self, event):
        self.enabled = event.IsEnabled
        state = event.State
        if state is not None and hasattr(state, "bVisible"):
            self.visible = state.bVisible

    def disposing(self, source):
        pass


class Approve(unohelper.Base, XInteractionHandler):
    def handle(self, request):
        for c in request.getContinuations():
            if c.queryInterface(uno.getTypeByName("com.sun.star.task.XInteractionApprove")):
                c.select()
                return


class Environment(unohelper.Base, XCommandEnvironment):
    def getInteractionHandler(self):
        return Approve()

    def getProgressHandler(self):
        return None


def iter_components(desktop):
    e = desktop.Components.createEnumeration()
    while e.hasMoreElements():
        c = e.nextElement()
        if hasattr(c, "setModified"):
            yield c


def children(acc):
    c = acc.getAccessibleContext()
    return [c.getAccessibleChild(i) for i in range(min(c.AccessibleChildCount, 200))]


def find(acc, name=None, role=None, depth=8):
    c = acc.getAccessibleContext()
    if (name is None or c.AccessibleName == name) and (role is None or c.AccessibleRole == role):
        return acc
    if depth == 0:
        return None
    for child in children(acc):
        try:
            hit = find(child, name, role, depth - 1)
        except Exception:
            continue
        if hit is not None:
            return hit
    return None


def press(acc):
    acc.getAccessibleContext().doAccessibleAction(0)


class Office:
    def __init__(self, work, oxt, shared):
        self.work = work
        self.pipe = f"ot-{os.getpid()}"
        profile = os.path.join(work, "profile")
        self.profile_url = uno.systemPathToFileUrl(profile)
        env = dict(os.environ, MODEL6284_SHARED_DOCUMENTS=shared, SAL_USE_VCLPLUGIN=VCL_PLUGIN)
        # Without a window manager nobody sizes the windows: Calc opens filling the screen.
        os.makedirs(os.path.join(profile, "user"), exist_ok=True)
        with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                    'xmlns:xs="http://www.w3.org/2001/XMLSchema">\n'
                    '<item oor:path="/org.openoffice.Setup/Office/Factories/'
                    "org.openoffice.Setup:Factory['com.sun.star.sheet.SpreadsheetDocument']\">"
                    '<prop oor:name="ooSetupFactoryWindowAttributes" oor:op="fuse">'
                    '<value>0,0,1280,800;4;0,0,1280,800;</value></prop></item>\n'
                    '</oor:items>\n')
        self.installed_by = None
        if os.geteuid() != 0:
            # unopkg refuses root without --shared (a system-wide install), so root installs
            # through the running office's extension manager below.
            subprocess.run([shutil.which("unopkg"), "add", "--suppress-license",
                            f"-env:UserInstallation={self.profile_url}", oxt],
                           check=True, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.installed_by = "unopkg"
        self.process = subprocess.Popen(
            [shutil.which("soffice"), "--norestore", "--nologo", "--nodefault",
             "--nofirststartwizard", f"-env:UserInstallation={self.profile_url}",
             f"--accept=pipe,name={self.pipe};urp;"],
            env=env, start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        end = time.monotonic() + 90
        while True:
            try:
                self.ctx = resolver.resolve(
                    f"uno:pipe,name={self.pipe};urp;StarOffice.ComponentContext")
                break
            except Exception:
                if time.monotonic() > end or self.process.poll() is not None:
                    raise Failed("the office did not start")
                time.sleep(0.5)
        self.smgr = self.ctx.ServiceManager
        self.desktop = self.smgr.createInstanceWithContext("com.sun.star.frame.Desktop", self.ctx)
        if self.installed_by is None:
            manager = self.ctx.getValueByName("/singletons/com.sun.star.deployment.ExtensionManager")
            manager.addExtension(uno.systemPathToFileUrl(oxt), (), "user",
                                 manager.createAbortChannel(), Environment())
            self.installed_by = "the extension manager"

    def close(self):
        # Nothing may ask to save (nobody would answer), and a call that hangs must not hold
        # the test: the office gets 20 s to end, then its process group is killed.
        def terminate():
            try:
                for doc in iter_components(self.desktop):
                    doc.setModified(False)
                self.desktop.terminate()
            except Exception:
                pass
        threading.Thread(target=terminate, daemon=True).start()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()

    def top_window(self, title, seconds=20.0):
        toolkit = self.smgr.createInstanceWithContext("com.sun.star.awt.Toolkit", self.ctx)

        def search():
            for i in range(toolkit.TopWindowCount):
                w = toolkit.getTopWindow(i)
                try:
                    if w.getAccessibleContext().AccessibleName == title:
                        return w
                except Exception:
                    pass
            return None
        return wait_for(search, f"the window \"{title}\"", seconds)


def readings(sheet):
    """The number of readings in column B (from row 2)."""
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    last = cursor.RangeAddress.EndRow
    if last < 1:
        return 0
    data = sheet.getCellRangeByPosition(1, 1, 1, last).getDataArray()
    return sum(1 for (v,) in data if isinstance(v, float))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--oxt", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--language-file", required=True)
    parser.add_argument("--screenshot")
    parser.add_argument("--failure-shot", help="picture of the screen when a check fails")
    args = parser.parse_args()
    args.oxt = os.path.abspath(args.oxt)
    for tool in ("soffice", "unopkg"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed")
            return SKIP
    if not os.environ.get("DISPLAY"):
        print("skipped: no display (run through run_office_test.sh)")
        return SKIP
    if not os.path.exists(args.oxt):
        print(f"FAILED: {args.oxt} is not built")
        return 1

    work = tempfile.mkdtemp(prefix="ot-toolbar-")
    shared = os.path.join(work, "shared")
    ini_dir = os.path.join(shared, "Tevra", "Counter", "6284")
    os.makedirs(ini_dir)
    with open(args.language_file, encoding="utf-8") as f:
        texts = f.read()
    # A strip chart of 20 points on the data sheet, a reading every 200 ms until STOP.
    with open(os.path.join(ini_dir, "Tevra6284.ini"), "w", encoding="utf-8") as f:
        f.write("[Information]\nLanguage=English(U.S),Chinese(Simplify),Chinese(Traditional)\n"
                "Interval=200\nTerminating=0\nBegin=1\nAdd_Chart=1\nIn_Sheet=True\n"
                "NumPoints=20\n\n" + texts)

    sim_log = os.path.join(work, "sim.log")
    started = subprocess.run(
        ["sh", os.path.join(ROOT, "scripts", "start-counter-sim"), sim_log, args.sim,
         "--address", SIM_ADDRESS, "--no-vxi11", "--hislip-port", "0",
         "--socket-port", str(SIM_PORT)], stdout=subprocess.PIPE, text=True)
    if started.returncode != 0:
        print(f"skipped: the simulator cannot listen on {SIM_ADDRESS}:{SIM_PORT}")
        return SKIP
    sim = int(started.stdout.strip())
    office = None
    try:
        office = Office(work, args.oxt, shared)
        print(f"ok: the extension installed with {office.installed_by}")
        run(office, args, os.path.join(ini_dir, "Tevra6284.ini"))
        print("PASSED")
        return 0
    except Failed as e:
        print(f"FAILED: {e}")
        if args.failure_shot:
            subprocess.run(["import", "-window", "root", args.failure_shot])
        return 1
    except Exception as e:  # an office call that failed: the office's message says why
        print(f"FAILED: {type(e).__name__}: {getattr(e, 'Message', e)}")
        return 1
    finally:
        if office:
            office.close()
        os.kill(sim, signal.SIGTERM)
        shutil.rmtree(work, ignore_errors=True)


def setting(ini, key):
    """A key of the settings file's "Information" section, or None."""
    section = None
    with open(ini, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                section = line
            elif section == "[Information]" and line.startswith(key + "="):
                return line[len(key) + 1:]
    return None


def set_field(dialog, label, text):
    field = find(dialog, label, TEXT)
    check(field is not None, f"the field \"{label}\"")
    field.getAccessibleContext().setText(text)


def dialogs(office, doc, items, ini):
    """The other five buttons with a counter connected and no run going."""
    sheet = doc.CurrentController.ActiveSheet
    target = sheet.getCellRangeByName("D40")
    doc.CurrentController.select(target)
    press(items[4])
    wait_for(lambda: target.getValue() > 0, "a reading in the active cell")
    check(abs(target.getValue() - 1e7) < 1e3, f"Measure wrote the reading into D40 ({target.getValue()})")

    press(items[0])
    about = office.top_window("About")
    check(find(about, "Tevra 6284 Tevra-Link") is not None, "About names the program")
    check(find_prefix(about, "Version ") is not None, "About shows the version")
    languages = find(about, "Language", LIST)
    names = [c.getAccessibleContext().AccessibleName for c in children(languages)]
    check(names == ["English(U.S)", "Chinese(Simplify)", "Chinese(Traditional)"],
          "About lists the languages of the settings file")
    languages.getAccessibleContext().selectAccessibleChild(1)
    # The library's texts in the chosen language: the dialog's title and its OK button.
    chinese = office.top_window("\u5173\u4e8e")
    check(find(chinese, "\u786e\u5b9a", PUSH_BUTTON) is not None, "About speaks the chosen language")
    check(setting(ini, "AddinLanguage") == "Chinese(Simplify)", "the language choice is kept")
    press(find(chinese, "\u786e\u5b9a", PUSH_BUTTON))

    press(items[3])
    functions = office.top_window("Set up Instrument")
    set_field(functions, "Interval (ms):", "250")
    readings_field = find(functions, "Readings:", TEXT).getAccessibleContext()
    check(ENABLED not in readings_field.AccessibleStateSet.getStates(),
          "the number of readings is off while the run stops only with STOP")
    find(functions, "Stop:", LIST).getAccessibleContext().selectAccessibleChild(1)
    wait_for(lambda: ENABLED in readings_field.AccessibleStateSet.getStates(),
             "the number of readings on for a counted run")
    set_field(functions, "Readings:", "42")
    press(find(functions, "OK", PUSH_BUTTON))
    wait_for(lambda: setting(ini, "Interval") == "250" and setting(ini, "ReadPoints") == "42"
             and setting(ini, "Terminating") == "1",
             "Set up Instrument saves the logging options")
    print("ok: Set up Instrument saves the logging options")

    # Files: the office's file dialog; the workbook's own format keeps the document on the
    # file, another format is an exported copy.
    folder = os.path.dirname(ini)
    for name, filter_index, follows in [("saved.ods", 0, True), ("copy.xlsx", 1, False)]:
        path = os.path.join(folder, name)
        press(items[2])
        picker = office.top_window("File Access")
        types = find(picker, "File type:", LIST, depth=16)
        check(types is not None, "the file dialog offers file types")
        types.getAccessibleContext().selectAccessibleChild(filter_index)
        field = find(picker, "File name:", TEXT, depth=16)
        field.getAccessibleContext().setText(path)
        press(find(picker, "Save", PUSH_BUTTON, depth=16))
        wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, f"{name} written")
        with open(path, "rb") as f:
            check(f.read(2) == b"PK", f"{name} is a zipped workbook")
        check((doc.URL == uno.systemPathToFileUrl(path)) == follows,
              f"{name}: the document {'now lives in' if follows else 'stays off'} the file")

    press(items[5])
    charts = office.top_window("Logging Charts")
    set_field(charts, "Histogram bins:", "12")
    set_field(charts, "Strip chart points:", "30")
    press(find(charts, "OK", PUSH_BUTTON))
    wait_for(lambda: setting(ini, "Bins") == "12" and setting(ini, "NumPoints") == "30",
             "Logging Charts saves the chart options")
    print("ok: Logging Charts saves the chart options")


def find_prefix(acc, prefix, depth=4):
    c = acc.getAccessibleContext()
    if c.AccessibleName.startswith(prefix):
        return acc
    if depth == 0:
        return None
    for child in children(acc):
        hit = find_prefix(child, prefix, depth - 1)
        if hit is not None:
            return hit
    return None


def watch(office, doc):
    """The toolbar buttons of a Calc window and a status listener on each button's command."""
    frame = doc.CurrentController.Frame
    layout = frame.LayoutManager
    element = wait_for(lambda: layout.getElement(TOOLBAR), "the toolbar in Calc")
    wait_for(lambda: layout.isElementVisible(TOOLBAR), "the toolbar shown", 10)
    check(layout.isElementVisible(TOOLBAR), "the toolbar is shown when Calc opens")
    bar = element.RealInterface.getAccessibleContext()
    check(bar.AccessibleName == "Tevra 6284 Tevra-Link", "the toolbar is \"Tevra 6284 Tevra-Link\"")
    items = [bar.getAccessibleChild(i) for i in range(bar.AccessibleChildCount)]
    check([i.getAccessibleContext().AccessibleName for i in items] == NAMES,
          "nine buttons in order with their tool tips")
    statuses = []
    parser = office.smgr.createInstanceWithContext("com.sun.star.util.URLTransformer", office.ctx)
    for command in COMMANDS:
        url = uno.createUnoStruct("com.sun.star.util.URL")
        url.Complete = f"vnd.meterlog.toolbar:{command}"
        _, url = parser.parseStrict(url)
        dispatch = frame.queryDispatch(url, "_self", 0)
        check(dispatch is not None, f"{command} has a dispatch")
        status = Status()
        dispatch.addStatusListener(status, url)
        statuses.append((dispatch, url, status))
    return items, statuses


def states_of(items, statuses):
    """(shown/hidden, enabled/disabled) of each button as the toolbar shows it and as the
    dispatch says; None while the two disagree (the window has not caught up yet)."""
    seen = []
    for k, item in enumerate(items):
        states = set(item.getAccessibleContext().AccessibleStateSet.getStates())
        status = statuses[k][2]
        if status.visible is not None and (VISIBLE in states) != status.visible:
            return None
        if (ENABLED in states) != status.enabled:
            return None
        seen.append(("shown" if status.visible is not False else "hidden",
                     "enabled" if status.enabled else "disabled"))
    return seen


def run(office, args, ini):
    doc = office.desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, ())
    writer = office.desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, ())
    check(not writer.CurrentController.Frame.LayoutManager.getElement(TOOLBAR),
          "Writer has no add-in toolbar")
    writer.close(True)
    items, statuses = watch(office, doc)
    windows = [(items, statuses)]

    def shown():
        """(visible, enabled) of each button, the same in every Calc window, or None."""
        seen = [states_of(i, st) for i, st in windows]
        return seen[0] if all(x == seen[0] for x in seen) else None

    def expect(table, what):
        want = [(v, e) for v, e in table]
        wait_for(lambda: shown() == want, f"{what}: {want}, have {shown()}", 10)
        print(f"ok: {what}")

    S, H, E, D = "shown", "hidden", "enabled", "disabled"
    expect([(S, E)] * 6 + [(S, D)] * 3, "at first START, PAUSE and STOP are disabled")

    # Connect: search with the counter's address, take the first row, connect.
    press(items[1])
    dialog = office.top_window("Connect to Device")
    edit = find(dialog, role=TEXT)
    check(edit is not None, "the Connect dialog has the address field")
    edit.getAccessibleContext().setText(RESOURCE)
    press(find(dialog, "Search", PUSH_BUTTON))
    wait_for(lambda: find(dialog, f"Connected: {RESOURCE}") or
             ENABLED in find(dialog, "Connect", PUSH_BUTTON).getAccessibleContext()
             .AccessibleStateSet.getStates(), "a counter in the list")
    press(find(dialog, "Connect", PUSH_BUTTON))
    wait_for(lambda: find(dialog, f"Connected: {RESOURCE}"), "the dialog shows the connection")
    press(find(dialog, "Close", PUSH_BUTTON))
    expect([(S, E)] * 6 + [(S, E), (S, D), (S, D)], "a connected counter enables START")

    # A second Calc window shows the same states from its first moment and follows every change.
    second = office.desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, ())
    windows.append(watch(office, second))
    expect([(S, E)] * 6 + [(S, E), (S, D), (S, D)], "a second Calc window shows the same states")

    sheet = doc.CurrentController.ActiveSheet
    press(items[6])
    expect([(S, E)] + [(H, E)] * 5 + [(S, D), (S, E), (S, E)],
           "START: only About, PAUSE and STOP are usable")

    # Readings arrive while the user scrolls the sheet.
    controller = doc.CurrentController
    counts = []
    for step in range(30):
        controller.setFirstVisibleRow((step * 7) % 40)
        counts.append(readings(sheet))
        time.sleep(0.2)
    check(counts[-1] >= counts[0] + 10, f"readings keep arriving while scrolling ({counts[0]} -> {counts[-1]})")
    controller.setFirstVisibleRow(0)
    check(doc.Sheets.getByIndex(0).DrawPage.Count >= 1, "the strip chart is on the sheet")
    if args.screenshot:
        # The run's window in front of the second one (opened later, so on top).
        doc.CurrentController.Frame.ContainerWindow.toFront()
        time.sleep(1.5)
        subprocess.run(["import", "-window", "root", args.screenshot], check=True)
        print(f"ok: screenshot {args.screenshot}")

    press(items[7])
    expect([(S, E)] + [(H, E)] * 5 + [(S, E), (S, D), (S, E)], "PAUSE: START resumes, STOP stops")
    paused = readings(sheet)
    time.sleep(1.0)
    check(readings(sheet) <= paused + 1, "no readings during the pause")

    press(items[6])
    expect([(S, E)] + [(H, E)] * 5 + [(S, D), (S, E), (S, E)], "START after PAUSE resumes the run")
    wait_for(lambda: readings(sheet) >= paused + 3, "readings after resuming")

    press(items[8])
    # The run's end shows the six buttons and disables the three timer buttons; the counter is
    # still connected, so the add-in offers START again.
    expect([(S, E)] * 6 + [(S, E), (S, D), (S, D)], "STOP: the toolbar is back, START offered again")
    stopped = readings(sheet)
    time.sleep(0.8)
    check(readings(sheet) == stopped, f"no readings after STOP ({stopped})")

    # The same run started and stopped by commands dispatched through the frame, as a macro
    # would: they arrive on a thread of the office's bridge, not its main thread, and the
    # toolbar still follows.
    dispatch, url, _ = statuses[6]
    dispatch.dispatch(url, ())
    expect([(S, E)] + [(H, E)] * 5 + [(S, D), (S, E), (S, E)], "START dispatched by a macro")
    wait_for(lambda: readings(sheet) > stopped + 2, "the macro's run takes readings")
    dispatch, url, _ = statuses[8]
    dispatch.dispatch(url, ())
    expect([(S, E)] * 6 + [(S, E), (S, D), (S, D)], "STOP dispatched by a macro")

    # A command dispatched for a disabled button (a macro, not the user) does nothing.
    dispatch, url, _ = statuses[7]
    dispatch.dispatch(url, ())
    time.sleep(0.5)
    check(shown()[7] == (S, D), "PAUSE dispatched while disabled changes nothing")

    # A run in the second window ends when its document is closed: the first window's toolbar
    # is back as after any run.
    dispatch, url, _ = windows[-1][1][6]
    dispatch.dispatch(url, ())
    expect([(S, E)] + [(H, E)] * 5 + [(S, D), (S, E), (S, E)], "START in the second window")
    for dispatch, url, status in windows.pop()[1]:
        dispatch.removeStatusListener(status, url)
    second.close(True)
    expect([(S, E)] * 6 + [(S, E), (S, D), (S, D)],
           "closing the run's document ends the run and brings the toolbar back")
    dialogs(office, doc, items, ini)

    for dispatch, url, status in statuses:
        dispatch.removeStatusListener(status, url)
    doc.close(True)


if __name__ == "__main__":
    sys.exit(main())

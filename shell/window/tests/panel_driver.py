"""Drives the running model6284-ap from outside through the accessibility bus (AT-SPI).

The program must run with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on the same D-Bus session. Controls
are found by their accessible name or description; buttons are clicked by a pointer click in the
middle of their on-screen extents, as a user would (AT-SPI's own actions on a checkable button do
not deliver Qt's clicked signal).

Also starts and stops a simulated counter (counter-sim) for the program to find.
"""

import os
import signal
import subprocess
import tempfile
import time

import pyatspi

APP_NAME = "model6284-ap"


def wait_for(predicate, timeout, what, interval=0.05):
    """Polls until predicate() is truthy; returns its value or raises with `what`."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"gave up waiting for {what} after {timeout} s")
        time.sleep(interval)


class Counter:
    """One counter-sim process on a loopback address, with a transcript file."""

    def __init__(self, sim, address, vxi11=True, noise=0):
        self.address = address
        self.vxi11 = vxi11
        self.folder = tempfile.mkdtemp(prefix="panel-driver-")
        self.control = os.path.join(self.folder, "control")
        self.transcript = os.path.join(self.folder, "transcript.txt")
        self.resources = os.path.join(self.folder, "visa-resources.conf")
        # The portmapper answers on an unprivileged port, so this runs for any user; the program
        # under test inherits the setting that tells our VISA library where to ask.
        port = os.environ.setdefault("MODEL6284_VXI11_PORTMAPPER_PORT", "10111")
        args = [sim, "--address", address, "--vxi11" if self.vxi11 else "--no-vxi11",
                "--portmapper-port", port,
                "--hislip-port", "0", "--control", self.control, "--transcript",
                self.transcript, "--noise", str(noise)]
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(self.control), 10, "the simulator's control socket")
        with open(self.resources, "w", encoding="ascii") as out:
            out.write(self.resource() + "\n")

    def resource(self):
        """What a "TCPIP?*" search reports for this counter."""
        if self.vxi11:
            return f"TCPIP::{self.address}::inst0::INSTR"
        return f"TCPIP::{self.address}::5025::SOCKET"

    def messages(self):
        """The messages received so far, unescaped."""
        out = []
        if not os.path.exists(self.transcript):
            return out
        with open(self.transcript, encoding="ascii") as f:
            for line in f:
                _, _, escaped = line.rstrip("\n").partition("\t")
                out.append(escaped.encode("ascii").decode("unicode_escape"))
        return out

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Panel:
    """The running program as the accessibility bus shows it."""

    def __init__(self, app_path, resources, language_file=None, extra_args=(), env=None):
        environment = dict(os.environ if env is None else env)
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        environment["MODEL6284_VISA_RESOURCES"] = resources
        if language_file:
            environment["MODEL6284_LANGUAGE_FILE"] = language_file
        self.process = subprocess.Popen([app_path, *extra_args], env=environment)
        self.app = wait_for(self._find_app, 20, "the program on the accessibility bus", 0.1)
        self.window = wait_for(self._find_window, 20, "the main window", 0.1)

    def _find_app(self):
        if self.process.poll() is not None:
            raise RuntimeError(f"the program ended with {self.process.returncode}")
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == APP_NAME:
                return app
        return None

    def _find_window(self):
        for i in range(self.app.childCount):
            child = self.app.getChildAtIndex(i)
            if child is not None and child.name == "Model 6284_AP":
                return child
        return None

    def _walk(self, node):
        stack = [node]
        while stack:
            current = stack.pop()
            yield current
            for i in range(current.childCount - 1, -1, -1):
                child = current.getChildAtIndex(i)
                if child is not None:
                    stack.append(child)

    def find(self, name=None, description=None, role=None):
        """The first showing control with that accessible name, description and role name
        ("check box" for the panel's toggle buttons, "label" for value displays)."""
        for node in self._walk(self.window):
            if name is not None and node.name != name:
                continue
            if description is not None and node.description != description:
                continue
            if role is not None and node.getRoleName() != role:
                continue
            if not node.getState().contains(pyatspi.STATE_SHOWING):
                continue
            return node
        return None

    def control(self, name=None, description=None, role=None, timeout=10):
        what = f"the control named {name!r}" if name else f"the control showing {description!r}"
        return wait_for(lambda: self.find(name, description, role), timeout, what, 0.1)

    def control_anywhere(self, name, role, timeout=10):
        """A control of any window of the program (menus, dialogs) by name and role name."""
        def search():
            for node in self._walk(self.app):
                if node.name == name and node.getRoleName() == role and \
                        node.getState().contains(pyatspi.STATE_SHOWING):
                    return node
            return None
        return wait_for(search, timeout, f"the {role} {name!r}", 0.1)

    def button(self, name, timeout=10):
        """A side or function button of the panel (a checkable button) by its name."""
        return self.control(name=name, role="check box", timeout=timeout)

    def click(self, node):
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x = extents.x + extents.width // 2
        y = extents.y + extents.height // 2
        pyatspi.Registry.generateMouseEvent(x, y, pyatspi.MOUSE_B1C)

    def click_button(self, name):
        self.click(self.button(name))

    @staticmethod
    def checked(node):
        return node.getState().contains(pyatspi.STATE_CHECKED)

    def text_of(self, description):
        """A value display's shown text (its accessible name)."""
        return self.control(description=description).name

    def close(self):
        """Ends the program (its window has no accessible close action)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

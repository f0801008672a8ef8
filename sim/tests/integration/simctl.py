"""Starting counter-sim for tests and benchmarks, and talking to its control channel."""

import os
import socket
import subprocess
import tempfile
import time


class CounterSim:
    """A counter-sim process on one loopback address, stopped on exit of the `with` block."""

    def __init__(self, binary, address, *extra, socket_port=5025, hislip_port=4880):
        self.binary = binary
        self.address = address
        self.tmp = tempfile.TemporaryDirectory(prefix="counter-sim-")
        self.control_path = os.path.join(self.tmp.name, "control.sock")
        self.transcript_path = os.path.join(self.tmp.name, "transcript.txt")
        self.args = [binary, "--address", address, "--control", self.control_path,
                     "--transcript", self.transcript_path,
                     "--socket-port", str(socket_port), "--hislip-port", str(hislip_port),
                     *extra]
        self.proc = None
        self.banner = []

    def __enter__(self):
        self.proc = subprocess.Popen(self.args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        # One banner line per server; the control channel is started last.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("counter-sim exited: " + self.proc.stderr.read())
            self.banner.append(line.strip())
            if "control" in line:
                return self
        raise RuntimeError("counter-sim did not start")

    def __exit__(self, *exc):
        self.stop()
        self.tmp.cleanup()

    def stop(self, sig=None):
        if self.proc and self.proc.poll() is None:
            if sig is None:
                self.proc.terminate()
            else:
                self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            self.proc.stdout.close()
            self.proc.stderr.close()
        return self.proc.returncode

    def alive(self):
        return self.proc.poll() is None

    def control(self, line):
        """Sends one control command; returns the reply lines."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(10)
            s.connect(self.control_path)
            s.sendall(line.encode() + b"\n")
            data = b""
            multi = line.strip() == "transcript"
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
                if (multi and data.endswith(b"END\n")) or (not multi and data.endswith(b"\n")):
                    break
        lines = data.decode(errors="replace").splitlines()
        if not multi and lines[:1] != ["OK"]:
            raise RuntimeError(f"control {line!r}: {lines}")
        return lines[:-1] if multi else lines

    def transcript(self):
        """[(connection, transport, kind, escaped bytes)] from the control channel."""
        entries = []
        for line in self.control("transcript"):
            _time, conn, transport, kind, data = line.split("\t", 4)
            entries.append((int(conn), transport, kind, data))
        return entries

    def messages(self, transport=None):
        return [e[3] for e in self.transcript()
                if e[2] == "msg" and (transport is None or e[1] == transport)]

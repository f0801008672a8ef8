"""pyvisa (the system's, with its ctypes backend) driving our VISA library against counter-sim over
VXI-11, HiSLIP and SOCKET, through the MessageBasedResource surface: opening by name, attributes,
queries with read and write terminations, raw and counted reads, ASCII values, the status byte,
triggers, device clear, locks, service request events and closing.

usage: pyvisa_drop_in_test.py LIBRARY COUNTER_SIM [unittest options]

Exits 77 (skipped) when this Python has no pyvisa. The simulator listens on 127.0.22.2 with its
VXI-11 portmapper on an unprivileged port, which the library is told through
MODEL6284_VXI11_PORTMAPPER_PORT, so the test runs as any user.
"""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim",
                                "tests", "integration"))
from simctl import CounterSim  # noqa: E402

try:
    import pyvisa
    from pyvisa import constants
    from pyvisa.errors import VisaIOError
except ImportError:
    print("skipped: this Python has no pyvisa")
    sys.exit(77)

LIBRARY = None
COUNTER_SIM = None
ADDRESS = "127.0.22.2"
PORTMAPPER_PORT = 10222
SERIAL = "SIM2202"
IDN = f"VELTRANO LABS,6284,{SERIAL},1.00"

PROTOCOLS = {
    "vxi11": (f"TCPIP::{ADDRESS}::inst0::INSTR", f"TCPIP0::{ADDRESS}::inst0::INSTR", "INSTR"),
    "hislip": (f"TCPIP::{ADDRESS}::hislip0::INSTR", f"TCPIP0::{ADDRESS}::hislip0::INSTR", "INSTR"),
    "socket": (f"TCPIP::{ADDRESS}::5025::SOCKET", f"TCPIP0::{ADDRESS}::5025::SOCKET", "SOCKET"),
}


class DropIn(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="pyvisa-drop-in-")
        known = os.path.join(cls.tmp.name, "visa-resources.conf")
        with open(known, "w") as f:
            f.write("".join(name + "\n" for name, _, _ in PROTOCOLS.values()))
        os.environ["MODEL6284_VISA_RESOURCES"] = known
        os.environ["MODEL6284_VISA_LIBRARY"] = ""
        os.environ["MODEL6284_VXI11_PORTMAPPER_PORT"] = str(PORTMAPPER_PORT)
        os.environ.pop("MODEL6284_VISA_DISCOVERY", None)
        cls.sim = CounterSim(COUNTER_SIM, ADDRESS, "--vxi11", "--portmapper-port",
                             str(PORTMAPPER_PORT), "--idn", f"VELTRANO LABS,6284,{SERIAL},1.00")
        cls.sim.__enter__()
        try:
            cls.rm = pyvisa.ResourceManager(LIBRARY)
        except Exception:
            # tearDownClass does not run after a failed setUpClass: stop the simulator here.
            cls.sim.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.rm.close()
        cls.sim.__exit__(None, None, None)
        cls.tmp.cleanup()

    def setUp(self):
        self.sim.control("clear")

    def open(self, kind, **kwargs):
        inst = self.rm.open_resource(PROTOCOLS[kind][0], read_termination="\n",
                                     write_termination="\n", timeout=3000, **kwargs)
        self.addCleanup(self.close_quietly, inst)
        return inst

    @staticmethod
    def close_quietly(inst):
        try:
            inst.close()
        except pyvisa.errors.InvalidSession:
            pass  # the test closed it

    def each_protocol(self, check):
        for kind in PROTOCOLS:
            with self.subTest(protocol=kind):
                check(kind)
                # Each check leaves the instrument as it found it: nothing unread, no lock.
                self.sim.control("clear")

    # ---- resource manager ----

    def test_search_and_resource_information(self):
        found = self.rm.list_resources("TCPIP?*")
        self.assertEqual(sorted(found), sorted(name for name, _, _ in PROTOCOLS.values()))
        for name, canonical, cls_ in PROTOCOLS.values():
            info = self.rm.resource_info(name)
            self.assertEqual(info.interface_type, constants.InterfaceType.tcpip)
            self.assertEqual(info.interface_board_number, 0)
            self.assertEqual(info.resource_class, cls_)
            self.assertEqual(info.resource_name, canonical)
        with self.assertRaises(VisaIOError) as e:
            self.rm.open_resource("TCPIP::no::such::name::here::INSTR")
        self.assertEqual(e.exception.error_code, constants.StatusCode.error_invalid_resource_name)

    # ---- attributes ----

    def test_attributes(self):
        def check(kind):
            name, canonical, cls_ = PROTOCOLS[kind]
            inst = self.open(kind)
            expected_type = (pyvisa.resources.TCPIPSocket if cls_ == "SOCKET"
                             else pyvisa.resources.TCPIPInstrument)
            self.assertIsInstance(inst, expected_type)
            self.assertEqual(inst.resource_name, canonical)
            self.assertEqual(inst.resource_class, cls_)
            self.assertEqual(inst.interface_type, constants.InterfaceType.tcpip)
            self.assertEqual(inst.interface_number, 0)
            self.assertTrue(inst.resource_manufacturer_name)
            self.assertGreater(inst.implementation_version, 0)
            self.assertGreater(inst.spec_version, 0)
            self.assertEqual(inst.lock_state, constants.AccessModes.no_lock)
            self.assertEqual(inst.timeout, 3000)
            self.assertEqual(inst.io_protocol, constants.IOProtocol.normal)
            self.assertTrue(inst.send_end)
            get = inst.get_visa_attribute
            self.assertEqual(get(constants.VI_ATTR_TCPIP_ADDR), ADDRESS)
            self.assertEqual(get(constants.VI_ATTR_TCPIP_HOSTNAME), ADDRESS)
            self.assertEqual(get(constants.VI_ATTR_TERMCHAR), ord("\n"))
            self.assertEqual(get(constants.VI_ATTR_TERMCHAR_EN), constants.VI_TRUE)
            if cls_ == "SOCKET":
                self.assertEqual(get(constants.VI_ATTR_TCPIP_PORT), 5025)
            else:
                self.assertEqual(get(constants.VI_ATTR_TCPIP_DEVICE_NAME), name.split("::")[2])
                self.assertEqual(get(constants.VI_ATTR_TCPIP_IS_HISLIP), kind == "hislip")
            for attr in (constants.VI_ATTR_TCPIP_KEEPALIVE, constants.VI_ATTR_TCPIP_NODELAY):
                for value in (True, False):
                    inst.set_visa_attribute(attr, value)
                    self.assertEqual(bool(get(attr)), value)
            inst.set_visa_attribute(constants.VI_ATTR_TCPIP_NODELAY, True)
            with self.assertRaises(VisaIOError) as e:
                inst.set_visa_attribute(constants.VI_ATTR_RSRC_NAME, 0)
            self.assertEqual(e.exception.error_code, constants.StatusCode.error_attribute_read_only)
            self.assertEqual(inst.query("*IDN?"), IDN)
        self.each_protocol(check)

    # ---- message I/O ----

    def test_queries_and_terminations(self):
        def check(kind):
            inst = self.open(kind)
            self.assertEqual(inst.query("*IDN?"), IDN)
            inst.write("*ESE 36")
            self.assertEqual(inst.query("*ESE?"), "+36")
            self.assertEqual(inst.query_ascii_values("*ESE?"), [36.0])
            # Another read termination: reads stop at it and the rest of the reply waits.
            inst.write("*IDN?")
            inst.read_termination = ","
            self.assertEqual([inst.read() for _ in range(3)], IDN.split(",")[:3])
            inst.read_termination = "\n"
            self.assertEqual(inst.read(), IDN.split(",")[3])
            # The write termination is appended to what goes out.
            inst.write_termination = ";*ESE?\n"
            inst.write("*ESE 8")
            inst.write_termination = "\n"
            self.assertEqual(inst.read(), "+8")
            self.assertIn("*ESE 8;*ESE?\\n", self.sim.messages())  # as the transcript escapes it
            inst.write("*ESE 0")
        self.each_protocol(check)

    def test_raw_and_counted_reads(self):
        def check(kind):
            inst = self.open(kind)
            inst.write("*IDN?")
            self.assertEqual(inst.read_raw(), (IDN + "\n").encode())
            inst.write("*IDN?")
            self.assertEqual(inst.read_bytes(9), b"VELTRANO ")
            self.assertEqual(inst.read_bytes(5), b"LABS,")
            self.assertEqual(inst.read(), IDN[14:])
            inst.write_raw(b"*ESE 2\n")
            self.assertEqual(inst.query("*ESE?"), "+2")
            inst.write("*ESE 0")
        self.each_protocol(check)

    def test_binary_values(self):
        # counter-sim has no query answering an IEEE 488.2 block, so there is nothing to read.
        self.skipTest("the simulator sends no binary block")

    # ---- status byte, trigger, clear ----

    def test_status_byte_trigger_and_clear(self):
        def check(kind):
            inst = self.open(kind)
            inst.write("*CLS")
            if kind == "socket":
                # A raw socket's status byte is a *STB? query: no reply may be waiting.
                self.assertEqual(inst.read_stb() & 0x10, 0)
            else:
                inst.write("*IDN?")
                self.assertEqual(inst.read_stb() & 0x10, 0x10)  # MAV: a reply waits
                self.assertEqual(inst.read(), IDN)
                self.assertEqual(inst.read_stb() & 0x10, 0)
            triggers = lambda: len([e for e in self.sim.transcript()
                                    if e[1] == kind and e[2] != "msg" and e[3] == "trigger"])
            before = triggers()
            inst.assert_trigger()
            self.assertEqual(inst.query("*OPC?"), "1")  # the trigger has arrived
            after = triggers()
            if kind == "socket":
                self.assertIn("*TRG\\n", self.sim.messages())
            else:
                self.assertEqual(after, before + 1)
            # Clear drops the reply nobody read; the link is in step after it.
            inst.write("*IDN?")
            inst.clear()
            inst.write("*ESE?")
            self.assertEqual(inst.read(), "+0")
        self.each_protocol(check)

    # ---- locks ----

    def test_locks(self):
        def check(kind):
            inst = self.open(kind)
            other = self.open(kind)
            # Exclusive: the other session is kept out and its lock times out.
            inst.lock_excl(timeout=1000)
            self.assertEqual(inst.lock_state, constants.AccessModes.exclusive_lock)
            with self.assertRaises(VisaIOError) as e:
                other.query("*IDN?")
            self.assertEqual(e.exception.error_code, constants.StatusCode.error_resource_locked)
            with self.assertRaises(VisaIOError) as e:
                other.lock_excl(timeout=200)
            self.assertEqual(e.exception.error_code, constants.StatusCode.error_timeout)
            self.assertEqual(inst.query("*IDN?"), IDN)
            inst.unlock()
            self.assertEqual(inst.lock_state, constants.AccessModes.no_lock)
            self.assertEqual(other.query("*IDN?"), IDN)
            # Shared under a key: a session with the key shares it, one with another key waits.
            key = inst.lock(timeout=1000, requested_key="bench-7")
            self.assertIn(key, ("bench-7", b"bench-7"))  # pyvisa 1.11 hands the bytes back
            self.assertEqual(other.lock(timeout=1000, requested_key=key), key)
            self.assertEqual(other.lock_state, constants.AccessModes.shared_lock)
            self.assertEqual(other.query("*IDN?"), IDN)
            third = self.open(kind)
            with self.assertRaises(VisaIOError) as e:
                third.lock(timeout=200, requested_key="another")
            self.assertEqual(e.exception.error_code, constants.StatusCode.error_timeout)
            with self.assertRaises(VisaIOError) as e:
                third.query("*IDN?")
            self.assertEqual(e.exception.error_code, constants.StatusCode.error_resource_locked)
            other.unlock()
            inst.unlock()
            self.assertEqual(third.query("*IDN?"), IDN)
            # lock_context: held inside the block, given back after it.
            with inst.lock_context(timeout=1000):
                self.assertEqual(inst.lock_state, constants.AccessModes.exclusive_lock)
                with self.assertRaises(VisaIOError):
                    other.query("*IDN?")
            self.assertEqual(inst.lock_state, constants.AccessModes.no_lock)
            self.assertEqual(other.query("*IDN?"), IDN)
            # Opening with a lock a session holds: refused once the open time-out passes.
            inst.lock_excl(timeout=1000)
            with self.assertRaises(VisaIOError) as e:
                self.rm.open_resource(PROTOCOLS[kind][0],
                                      access_mode=constants.AccessModes.exclusive_lock,
                                      open_timeout=200)
            self.assertEqual(e.exception.error_code, constants.StatusCode.error_resource_locked)
            inst.unlock()
        self.each_protocol(check)

    # ---- service requests ----

    def test_service_request_events(self):
        def check(kind):
            inst = self.open(kind)
            srq = constants.EventType.service_request
            if kind == "socket":
                # A raw socket has no channel for service requests.
                with self.assertRaises(VisaIOError) as e:
                    inst.enable_event(srq, constants.EventMechanism.queue)
                self.assertEqual(e.exception.error_code, constants.StatusCode.error_invalid_event)
                return
            inst.enable_event(srq, constants.EventMechanism.queue)
            with self.assertRaises(VisaIOError) as e:
                inst.wait_on_event(srq, 100)
            self.assertEqual(e.exception.error_code, constants.StatusCode.error_timeout)
            inst.write("*SRE 16")  # a request when a reply is waiting (MAV)
            inst.write("*IDN?")
            response = inst.wait_on_event(srq, 3000)
            self.assertFalse(response.timed_out)
            self.assertEqual(response.event.event_type, srq)
            response.event.close()
            self.assertEqual(inst.read_stb() & 0x50, 0x50)  # RQS and MAV
            self.assertEqual(inst.read(), IDN)
            inst.disable_event(srq, constants.EventMechanism.queue)
            inst.write("*IDN?")
            self.assertEqual(inst.read(), IDN)
            with self.assertRaises(VisaIOError) as e:
                inst.wait_on_event(srq, 100)
            self.assertEqual(e.exception.error_code, constants.StatusCode.error_not_enabled)
            inst.write("*SRE 0")
        self.each_protocol(check)

    # ---- closing ----

    def test_close_resource_and_manager(self):
        # pyvisa keeps one manager per library: this closes the one the other tests use, and
        # opens it again after.
        rm = self.rm
        sessions = [rm.open_resource(name, read_termination="\n", timeout=3000)
                    for name, _, _ in PROTOCOLS.values()]
        for inst in sessions:
            self.assertEqual(inst.query("*IDN?"), IDN)
        sessions[0].close()
        with self.assertRaises(pyvisa.errors.InvalidSession):
            sessions[0].query("*IDN?")
        rm.close()  # closes the others with it
        for inst in sessions[1:]:
            with self.assertRaises(pyvisa.errors.InvalidSession):
                inst.query("*IDN?")
        # The library serves a new manager.
        type(self).rm = pyvisa.ResourceManager(LIBRARY)
        self.assertEqual(self.open("hislip").query("*IDN?"), IDN)

if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    LIBRARY = os.path.abspath(sys.argv[1])
    COUNTER_SIM = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)

"""End to end: the real model6284-ap, driven from outside through the accessibility bus against a
simulated counter. Clicks Run, waits for readings, clicks Stop, then checks the counter's
transcript against the Count display.

Run under a display and a D-Bus session, for example
  xvfb-run -a dbus-run-session -- /usr/bin/python3 atspi_run_test.py --app ... --sim ...
"""

import argparse
import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_driver import Counter, Panel, wait_for  # noqa: E402

ADDRESS = "127.0.13.133"


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--language-file")
    args = parser.parse_args()
    counter = Counter(args.sim, ADDRESS)
    panel = None
    try:
        panel = Panel(args.app, counter.resources, args.language_file)
        devices = panel.control(description="Devices and Interfaces")
        check(devices.childCount == 1, f"device list rows: {devices.childCount}")
        run = panel.button("Run")
        stop = panel.button("Stop")
        check(panel.checked(stop) and not panel.checked(run), "Stop should start checked")
        check(panel.text_of("Reading count") == "0", "Count should start at 0")

        # Over the bus the lists are known by their names, the keys are focusable and their
        # description is plain text.
        for name in ("Read speed", "Dots", "Channel 1 coupling"):
            check(panel.find(name=name, role="combo box") is not None, f"no list named {name!r}")
        period = panel.button("Time & Period")
        check(period.description == "Time & Period", f"description {period.description!r}")
        check(period.getState().contains(pyatspi.STATE_FOCUSABLE), "side keys take the focus")

        panel.click(run)
        wait_for(lambda: panel.checked(run), 10, "Run to show checked")
        wait_for(lambda: int(panel.text_of("Reading count")) >= 3, 20, "three readings")
        check(panel.text_of("Measurement") == "Freq Measurement",
              f"measurement label: {panel.text_of('Measurement')!r}")
        current = panel.text_of("Current reading")
        check(current.endswith("Hz"), f"current reading: {current!r}")

        panel.click(stop)
        wait_for(lambda: panel.checked(stop) and not panel.checked(run), 10, "Stop to show checked")
        wait_for(lambda: counter.messages()[-1:] == ["INIT:CONT OFF"], 10,
                 "INIT:CONT OFF in the transcript")
        count = int(panel.text_of("Reading count"))
        time.sleep(0.5)
        check(int(panel.text_of("Reading count")) == count, "readings went on after Stop")

        messages = counter.messages()
        start = len(messages) - 1 - messages[::-1].index("INIT:CONT ON")
        run_messages = messages[start + 1:]
        fetches = run_messages.count("fetch?\n")
        check(run_messages[-1] == "INIT:CONT OFF", f"run ended with {run_messages[-1]!r}")
        check(run_messages[:-1] == ["fetch?\n"] * fetches, f"run messages: {run_messages}")
        check(fetches == count, f"{fetches} readings asked for, Count shows {count}")
        check(messages[:start].count("FUNC 'FREQ 1'") == 1, "configuration not sent")
        print(f"ok: {count} readings between INIT:CONT ON and INIT:CONT OFF")
    finally:
        if panel is not None:
            panel.close()
        counter.stop()


if __name__ == "__main__":
    main()

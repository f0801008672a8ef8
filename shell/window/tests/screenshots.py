"""Screenshots of model6284-ap on each page and during a run, against a simulated counter.

Run under a display of the window's size and a D-Bus session (see docs/screenshots.md):
  xvfb-run -a -s "-screen 0 840x630x24 -noreset" dbus-run-session -- \
      /usr/bin/python3 shell/window/tests/screenshots.py --app ... --sim ... --out DIR
Each picture is the whole screen, taken with ImageMagick's `import -window root`.
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_driver import Counter, Panel  # noqa: E402

# (file name, controls to click in order, seconds to wait before the picture). A control is a
# panel button by its name, or (name, role) for others.
SHOTS = [
    ("01-freq-ratio", [], 0.5),
    ("02-time-period", ["Time & Period"], 0.5),
    ("03-time-period-intval-ch2", ["Intval", "CH2"], 0.5),
    ("04-volt", ["Volt"], 0.5),
    ("05-other-meas", ["Other Meas"], 0.5),
    ("06-utility", ["Utility"], 0.5),
    ("07-gate-extarm-intval", ["Time & Period", "Gate & ExtArm"], 0.5),
    ("08-gate-extarm-freq", ["Freq Ratio", "Gate & ExtArm"], 0.5),
    ("09-limit-modes", ["Limit Modes"], 0.5),
    ("10-scale-offset", ["Limit Modes", "Scale & Offset"], 0.5),
    ("11-run", ["Scale & Offset", "Run"], 6.0),
    ("12-after-stop", ["Stop"], 0.5),
    ("13-about", [("Help", "menu item"), ("About", "menu item")], 0.8),
    ("14-about-language", [("Language", "page tab")], 0.5),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--language-file")
    parser.add_argument("--address", default="127.0.0.135")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    # A little noise on the input, so the run shows a trace worth looking at.
    counter = Counter(args.sim, args.address, noise=1e-7)
    panel = None
    try:
        panel = Panel(args.app, counter.resources, args.language_file)
        panel.button("Freq Ratio")
        for name, clicks, pause in SHOTS:
            for control in clicks:
                if isinstance(control, tuple):
                    panel.click(panel.control_anywhere(*control))
                else:
                    panel.click_button(control)
                time.sleep(0.2)
            time.sleep(pause)
            path = os.path.join(args.out, name + ".png")
            subprocess.run(["import", "-window", "root", path], check=True)
            print(path)
    finally:
        if panel is not None:
            panel.close()
        counter.stop()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Starts the program against the demo site on a display without a screen,
waits for the start page to load, saves a screenshot and ends the program.

Usage: screenshot.py PROGRAM CERT_DIR OUTPUT.png
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import SOURCE_DIR, Program, Site  # noqa: E402


def main():
    program_path, cert_dir, output = sys.argv[1:4]
    os.environ["TIDEWELL_CERT_DIR"] = cert_dir
    with Site(root=os.path.join(SOURCE_DIR, "demo", "site")) as site, Program(binary=program_path) as program:
        window = program.wait_window()
        site.wait_report(lambda r: r.get("event") == "load", what="the demo page's load report")
        # The engine paints a moment after the load event: wait until the
        # web view's part of the window shows more than its empty background.
        x, y, width, height = program.geometry(window)
        page_area = f"{width - 20}x{height // 2}+{x + 10}+{y + height // 4}"
        deadline = time.monotonic() + 30
        while True:
            subprocess.run(["import", "-window", "root", output], check=True)
            colours = subprocess.run(["convert", output, "-crop", page_area, "-format", "%k", "info:"],
                                     check=True, capture_output=True, text=True).stdout.strip()
            if int(colours or 0) > 16 or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        program.request_close(window)
        return program.wait_exit()


if __name__ == "__main__":
    sys.exit(main())

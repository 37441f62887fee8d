"""The project's Python tools (tools/python: the /proc readers, the loopback
site) for every test here."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tools", "python"))

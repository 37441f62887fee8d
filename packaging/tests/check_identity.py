#!/usr/bin/env python3
"""Checks that a generated packaging file carries the identity of cmake/identity.cmake.

    check_identity.py IDENTITY_CMAKE plist|desktop|metainfo FILE

Exits non-zero and names every mismatch.
"""

import configparser
import pathlib
import plistlib
import re
import sys
import xml.etree.ElementTree as ET

XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"


def read_identity(path):
    values = {}
    for match in re.finditer(r'^\s*set\((TIDEWELL_\w+)\s+"([^"]*)"\s*\)', path.read_text(), re.M):
        values[match.group(1)] = match.group(2)
    for name in ("PRODUCT_NAME", "VERSION_TEXT", "IDENTIFIER", "AUTHORS", "DESCRIPTION", "PACKAGE_NAME"):
        if "TIDEWELL_" + name not in values:
            sys.exit(f"{path}: TIDEWELL_{name} is not set")
    return {k.removeprefix("TIDEWELL_"): v for k, v in values.items()}


def expect_plist(ident, path):
    with path.open("rb") as f:
        plist = plistlib.load(f)  # raises on a malformed property list
    core = re.match(r"\d+\.\d+\.\d+", ident["VERSION_TEXT"]).group(0)
    return [
        ("CFBundleName", plist.get("CFBundleName"), ident["PRODUCT_NAME"]),
        ("CFBundleDisplayName", plist.get("CFBundleDisplayName"), ident["PRODUCT_NAME"]),
        ("CFBundleIdentifier", plist.get("CFBundleIdentifier"), ident["IDENTIFIER"]),
        ("CFBundleShortVersionString", plist.get("CFBundleShortVersionString"), ident["VERSION_TEXT"]),
        ("CFBundleVersion", plist.get("CFBundleVersion"), core),
        ("CFBundleExecutable", plist.get("CFBundleExecutable"), ident["PACKAGE_NAME"]),
        ("CFBundleIconFile", plist.get("CFBundleIconFile"), "icon.icns"),
        ("CFBundlePackageType", plist.get("CFBundlePackageType"), "APPL"),
        ("LSMinimumSystemVersion", plist.get("LSMinimumSystemVersion"), ident["MAC_MINIMUM_SYSTEM_VERSION"]),
    ]


def expect_desktop(ident, path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    entry = parser["Desktop Entry"]
    return [
        ("file name", path.name, ident["IDENTIFIER"] + ".desktop"),
        ("Name", entry.get("Name"), ident["PRODUCT_NAME"]),
        ("Icon", entry.get("Icon"), ident["IDENTIFIER"]),
        ("Exec", entry.get("Exec"), ident["PACKAGE_NAME"]),
        # The program's window class and Wayland application id.
        ("StartupWMClass", entry.get("StartupWMClass"), ident["IDENTIFIER"]),
        ("Comment[vi] present", "Comment[vi]" in entry, True),
    ]


def expect_metainfo(ident, path):
    root = ET.parse(path).getroot()

    def untranslated(tag):
        found = [e.text for e in root.findall(tag) if XML_LANG not in e.attrib]
        return found[0] if len(found) == 1 else found

    release = root.find("releases/release")
    launchable = root.find("launchable")
    return [
        ("file name", path.name, ident["IDENTIFIER"] + ".metainfo.xml"),
        ("id", untranslated("id"), ident["IDENTIFIER"]),
        ("name", untranslated("name"), ident["PRODUCT_NAME"]),
        ("summary", untranslated("summary"), ident["DESCRIPTION"]),
        ("developer_name", untranslated("developer_name"), ident["AUTHORS"]),
        ("launchable", None if launchable is None else launchable.text, ident["IDENTIFIER"] + ".desktop"),
        ("release version", None if release is None else release.get("version"), ident["VERSION_TEXT"]),
        ("project_license", untranslated("project_license"), "LicenseRef-proprietary"),
    ]


def main(argv):
    if len(argv) != 4 or argv[2] not in ("plist", "desktop", "metainfo"):
        sys.exit(__doc__)
    ident = read_identity(pathlib.Path(argv[1]))
    path = pathlib.Path(argv[3])
    checks = {"plist": expect_plist, "desktop": expect_desktop, "metainfo": expect_metainfo}[argv[2]]
    failures = [f"{key}: {got!r}, expected {want!r}" for key, got, want in checks(ident, path) if got != want]
    for failure in failures:
        print(f"{path}: {failure}", file=sys.stderr)
    if not failures:
        print(f"{path}: identity matches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

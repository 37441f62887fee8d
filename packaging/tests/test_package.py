"""The Debian package as a user gets it: built by CPack from this build tree,
its control fields and file list, dependencies that cover what the program
links against, and the program unpacked into a fresh directory starting
under X and showing its window. This tree is built against the local demo
and trusts its certificate, so its package says demo; a package for a
deployment needs the deployment's address, and ./tidewell package refuses
without one."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import pytest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE_DIR = HERE.parent.parent
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))
sys.path.insert(0, str(HERE))

from check_identity import read_identity  # noqa: E402
from harness import ORIGIN, Program, Site, env_path  # noqa: E402

IDENTITY = read_identity(SOURCE_DIR / "cmake" / "identity.cmake")
TITLE = "Tidewell \u2014 Qu\u1ea3n l\u00fd ao t\u00f4m AI".encode("utf-8")
DEMO_VERSION = IDENTITY["VERSION_TEXT"] + "~demo"


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


@pytest.fixture(scope="module")
def package():
    """Builds the package into a scratch folder; yields the .deb's path."""
    scratch = tempfile.mkdtemp(prefix="tw-package-")
    try:
        run(env_path("TIDEWELL_CPACK"), "-G", "DEB", "--config", env_path("TIDEWELL_CPACK_CONFIG"),
            "-B", scratch)
        debs = list(pathlib.Path(scratch).glob("*.deb"))
        assert len(debs) == 1, f"expected one package, found {debs}"
        yield debs[0]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


@pytest.fixture(scope="module")
def unpacked(package):
    """The package's files unpacked into a fresh folder (nothing else in it)."""
    root = tempfile.mkdtemp(prefix="tw-installed-")
    try:
        run("dpkg-deb", "--extract", str(package), root)
        yield pathlib.Path(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def control(package, field):
    return run("dpkg-deb", "--field", str(package), field).strip()


def depends_names(package):
    """Package names in Depends (alternatives included)."""
    names = set()
    for entry in control(package, "Depends").split(","):
        for alternative in entry.split("|"):
            names.add(re.match(r"\s*([^\s(:]+)", alternative).group(1))
    return names


def owning_packages(path):
    """The packages that own a library file, and the names they provide."""
    # With merged /usr, dpkg knows a file by the path its package shipped it under.
    real = os.path.realpath(path)
    candidates = [path, real, re.sub(r"^/usr/", "/", real),
                  os.path.join(os.path.dirname(path), os.path.basename(real))]
    for candidate in candidates:
        found = subprocess.run(["dpkg-query", "--search", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            break
    else:
        raise AssertionError(f"no package owns {path}")
    names = set()
    for owner in found.stdout.split(": ")[0].split(", "):
        name = owner.split(":")[0]
        names.add(name)
        provides = run("dpkg-query", "--show", "--showformat=${Provides}", name)
        names.update(re.match(r"\s*([^\s(:]+)", entry).group(1) for entry in provides.split(",") if entry.strip())
    return names


def test_control_fields(package):
    expected = {
        "Package": IDENTITY["PACKAGE_NAME"],
        "Version": DEMO_VERSION,
        "Architecture": run("dpkg", "--print-architecture").strip(),
        "Maintainer": IDENTITY["AUTHORS"],
    }
    for field, value in expected.items():
        assert control(package, field) == value, field
    assert control(package, "Description").splitlines()[0] == IDENTITY["DESCRIPTION"]
    assert package.name == f"{IDENTITY['PACKAGE_NAME']}_{DEMO_VERSION}_{expected['Architecture']}.deb"
    assert "not for deployment" in control(package, "Description")


def certificate_body(pem_text):
    return "".join(line for line in pem_text.splitlines() if line and not line.startswith("-----"))


def test_demo_package_is_the_one_that_trusts_a_certificate(unpacked):
    """What makes it a demo: the throwaway certificate compiled in."""
    pem = pathlib.Path(env_path("TIDEWELL_CERT_DIR"), "cert.pem").read_text()
    first_line = pem.splitlines()[1].encode()
    assert first_line in (unpacked / "usr" / "bin" / "tidewell").read_bytes()


def test_deployment_build_trusts_no_certificate_and_says_no_demo():
    """A tree configured for a deployment, as ./tidewell package configures it."""
    tree = tempfile.mkdtemp(prefix="tw-deployment-")
    try:
        run(env_path("TIDEWELL_CMAKE"), "-S", str(SOURCE_DIR), "-B", tree, "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=Release", "-DTIDEWELL_BUILD_TESTS=OFF", "-DTIDEWELL_TRUSTED_CERT=",
            "-DTIDEWELL_APP_URL=https://app.example.com/")
        config = pathlib.Path(tree, "CPackConfig.cmake").read_text()
        assert f'set(CPACK_PACKAGE_VERSION "{IDENTITY["VERSION_TEXT"]}")' in config
        assert "demo" not in config.lower()
        generated = pathlib.Path(tree, "src", "shell", "generated", "shell", "trusted_cert.generated.h").read_text()
        assert "TIDEWELL_HAS_TRUSTED_CERT" not in generated and "CERTIFICATE" not in generated
        assert not pathlib.Path(tree, "certs").exists(), "a deployment build made a loopback certificate"
    finally:
        shutil.rmtree(tree, ignore_errors=True)


@pytest.mark.parametrize("environment, arguments", [
    ({}, []),
    ({"TIDEWELL_APP_URL": ""}, []),
    ({"TIDEWELL_APP_URL": "https://localhost:47443/"}, []),  # the demo's own address
    ({}, ["--url", "https://localhost:47443/"]),
])
def test_package_command_refuses_without_a_deployment_address(environment, arguments):
    """At once: before installing, configuring or building anything."""
    tools = tempfile.mkdtemp(prefix="tw-tools-")
    try:
        calls = pathlib.Path(tools, "calls")
        for name in ("apt-get", "sudo", "dpkg-query", "cmake", "cpack", "ninja"):
            stub = pathlib.Path(tools, name)
            stub.write_text(f'#!/bin/sh\necho {name} >> "{calls}"\nexit 1\n')
            stub.chmod(0o755)
        for name in ("bash", "dirname", "nproc", "cat", "sed"):
            os.symlink(shutil.which(name), pathlib.Path(tools, name))
        env = {key: value for key, value in os.environ.items() if key != "TIDEWELL_APP_URL"}
        env.update(environment, PATH=tools)
        result = subprocess.run([str(SOURCE_DIR / "tidewell"), "package", *arguments], env=env,
                                capture_output=True, text=True, timeout=60)
        assert result.returncode == 2, result.stderr
        assert "TIDEWELL_APP_URL=https://app.example.com/ ./tidewell package" in result.stderr
        assert "./tidewell package --demo" in result.stderr
        assert not calls.exists(), f"it ran {calls.read_text().split()} first"
    finally:
        shutil.rmtree(tools, ignore_errors=True)


def test_file_list(package):
    identifier = IDENTITY["IDENTIFIER"]
    listing = run("dpkg-deb", "--contents", str(package))
    files = {}
    for line in listing.splitlines():
        mode, _owner, _size, _date, _time, path = line.split(None, 5)
        if not mode.startswith("d"):
            files[path.removeprefix("./")] = mode
    icons = {f"usr/share/icons/hicolor/{size}/apps/{identifier}.png": "-rw-r--r--"
             for size in ("32x32", "128x128", "256x256")}
    assert files == {
        f"usr/bin/{IDENTITY['PACKAGE_NAME']}": "-rwxr-xr-x",
        f"usr/share/applications/{identifier}.desktop": "-rw-r--r--",
        f"usr/share/metainfo/{identifier}.metainfo.xml": "-rw-r--r--",
        **icons,
    }
    # Every folder and file belongs to root.
    assert all(line.split()[1] == "root/root" for line in listing.splitlines())


def test_program_is_stripped(unpacked):
    sections = run("readelf", "--section-headers", "--wide", str(unpacked / "usr" / "bin" / "tidewell"))
    assert ".symtab" not in sections
    assert ".debug_info" not in sections


def test_depends_cover_every_linked_library(package, unpacked):
    """Each library the program names is owned by a package that Depends lists,
    so installing the package with apt brings everything it needs."""
    binary = unpacked / "usr" / "bin" / "tidewell"
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "--dynamic", str(binary)))
    assert needed, "the program names no libraries"
    resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", run("ldd", str(binary)), re.M))
    declared = depends_names(package)
    for library in needed:
        assert library in resolved, f"{library} is not found on this machine"
        owners = owning_packages(resolved[library])
        assert owners & declared, f"{library} comes from {owners}, which Depends does not list"


def test_apt_accepts_the_package(package):
    simulation = subprocess.run(
        ["apt-get", "install", "--simulate", "--no-install-recommends", str(package)],
        capture_output=True, text=True, env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"})
    assert simulation.returncode == 0, simulation.stdout + simulation.stderr
    assert re.search(rf"^Inst {IDENTITY['PACKAGE_NAME']} ", simulation.stdout, re.M), simulation.stdout


def test_unpacked_program_shows_its_window(unpacked):
    """Started from the unpacked tree, in a folder of its own, with nothing of
    the build tree around it."""
    workdir = tempfile.mkdtemp(prefix="tw-cwd-")
    try:
        with Site() as site, Program(binary=str(unpacked / "usr" / "bin" / "tidewell"), cwd=workdir) as program:
            window = program.wait_window()
            assert program.title(window) == TITLE
            report = site.wait_report(lambda r: r.get("event") == "load", what="the start page's load report")
            assert report["href"] == ORIGIN + "/"
            assert report["isShell"] is True
            assert (report["innerWidth"], report["innerHeight"]) == (1200, 820)
            program.request_close(window)
            assert program.wait_exit() == 0
            assert program.stderr() == ""
        assert os.listdir(workdir) == []
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

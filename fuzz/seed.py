#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<name>/.

Seeds are the cases the unit tests use, in each target's input format (see the
comment at the top of each fuzz_<name>.cpp), plus the URL and MIME type cases
of the Web Platform Tests (tests/data/wpt). With --build DIR
(a build of the "fuzz" preset), each target first reduces its candidates to
the ones that add coverage, so the committed seeds stay few and small.

    fuzz/seed.py [--build build/fuzz] [--testdata tests/data]
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEY = "Hh4k.e-y0123456789Ab"  # the invoke key of the bridge targets' harness


def b(text):
    return text.encode("utf-8", "surrogatepass") if isinstance(text, str) else text


def pair(first, second):
    return b(first) + b"\0" + b(second)


def url_seeds(testdata):
    seeds = [b"https://tidewell.example/", b"appcontent://localhost/index.html",
             pair("../a/./b?x#y", "https://h/p/q"), pair("//x:8080", "http://b/"),
             b"http://[::1]:80/", b"http://0x7f.1/", b"file:///C:/x", b"sc:opaque path ?q#f",
             b"web+demo:/.//not-a-host/", b"blob:https://a.b/c", b"http://%41.com/"]
    path = os.path.join(testdata, "wpt", "urltestdata.json") if testdata else None
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as file:
            for case in json.load(file):
                if isinstance(case, dict):
                    # Any scheme that is not a special one exercises the same
                    # paths; this name keeps the seeds' text plain.
                    text, base = (value.replace("non-spec:", "opaque:") if value else value
                                  for value in (case["input"], case.get("base")))
                    seeds.append(pair(text, base) if base else b(text))
    return seeds


def many_parameters(count):
    """A media type with `count` parameters, every tenth name repeated: with a
    parser that checks each name against every kept one, this takes seconds."""
    return b"text/plain" + b"".join(b";p%d=v" % (i - i % 10 if i % 10 == 9 else i) for i in range(count))


def media_type_seeds(testdata):
    seeds = [b"text/html;charset=utf-8", b"application/json", b'TEXT/PLAIN; A="b\\"c" ;a=d',
             b"a/b;c=\"\";d", b"x/y; q=\x80\xff", b"text/plain;charset", many_parameters(50000)]
    path = os.path.join(testdata, "wpt", "mime-types.json") if testdata else None
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as file:
            for case in json.load(file):
                if isinstance(case, dict):
                    text = case["input"]
                    seeds.append(text.encode("latin-1") if max(map(ord, text), default=0) < 256 else b(text))
    return seeds


SEMVER = ["0.1.4", "1.0.0-alpha.1", "1.0.0+0.build.1-rc.10000aaa-kk-0.1", "1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
          "18446744073709551615.18446744073709551615.0", "18446744073709551616.0.0", "01.1.1", "1.2.3-0123",
          "1.0.0-alpha..1", "1.0.0+", "v1.0.0", "1.0.0-\xc3\xa9"]

Z85 = [b"HelloWorld", b"", b"00000", b"%nSc0", b"%nSc1", b"#####", b"Hello World", b"0rr91",
       bytes([0x86, 0x4F, 0xD2, 0x6F])]

PERCENT = [b"%41%4a", b"a%2", b"%zz%%41", b"%2541", b"a+b", b"%ff%80%E2%82%AC", b"\xC3\xA9\xE2\x82\xAC",
           b"\xF0\x9F\xA6\x90", b"\xE0\x80\xAF", b"\xED\xA0\x80", b"\xF4\x90\x80\x80", b"\xC2", b"\xF0\x9F\xA6"]

GLOB = [("main", "main"), ("m*n", "main"), ("*a*b*c*", "xxaxxbxxcxx"), ("?", "\xe9"), ("[a-c]x", "bx"),
        ("[!a]", "b"), ("[]a]", "]"), ("[^x-z]", "a"), ("[abc", "[abc"), ("\\*", "*"), ("main-*", "main-window"),
        (b"?", b"\xff"), (b"[\xc3\xa9-\xc3\xbf]", b"\xc3\xaa")]

URL_PATTERN = [("https://*.example.com/*", "https://a.example.com/x"), ("https://:sub.example.com/*", "https://a.example.com/"),
               ("http://localhost:*/*", "http://localhost:8080/x"), ("http://[\\:\\:1]:8080/*", "http://[::1]:8080/x"),
               ("https://example.com/{:id.}json", "https://example.com/7.json"), ("https://example.com/foo/../bar", "https://example.com/bar"),
               ("https://example.com/path?q=1#top", "https://example.com/path?q=1#top"), ("appcontent://localhost/*", "appcontent://localhost/index.html"),
               ("https://example.com/(\\d+)", "https://example.com/1"), ("https://example.com/:id?", "https://example.com/"),
               ("https://{www.}example.com/*", "https://www.example.com/"), ("https://user:pw@example.com/*", "https://user:pw@example.com/")]

MIME = [("index.html", "<!DOCTYPE html><title>x</title>"), ("app.js", "console.log(1)"), ("logo.svg", "<?xml version=\"1.0\"?><svg/>"),
        ("a.png", b"\x89PNG\r\n\x1a\n...."), ("v.mp4", b"\0\0\0\x18ftypisom"), ("d.docx", b"PK\3\4" + b"\0" * 26 + b"word/document.xml"),
        ("x.epub", b"PK\3\4" + b"\0" * 26 + b"mimetypeapplication/epub+zip"), ("t.tar", b"\0" * 257 + b"ustar"),
        ("s.sh", "#!/bin/sh"), ("r.rtf", "{\\rtf1"), ("noext", "  <HTML>"), ("f.css", "body{}"), ("w.wav", b"RIFF\0\0\0\0WAVE")]

ASSET_PATHS = ["", "/", "/index.html", "/index", "/dir/", "//x", "/a%20b", "/%FF", "/missing.js", "/../x",
               "/docs/", "/guide", "/broken.html", "/broken.bin", "/logo.svg", "/%2541", "/x.svg/", "index.html"]

CONTENT_URLS = [b"appcontent://localhost", b"appcontent://localhost/", b"appcontent://localhost/anything/at/all?x=1#top",
                b"appcontent://other/x", b"appcontent://localhost/missing.js", pair("appcontent://localhost/", "https://h:8443"),
                pair("appcontent://localhost/", "bad\r\norigin"), b"appcontent://localhost/a.svg"]


def ipc(method, url, headers, body=b""):
    lines = [b(method), b(url)] + [b(name) + b": " + b(value) for name, value in headers] + [b""]
    return b"\n".join(lines) + b"\n" + b(body)


def ipc_seeds():
    good = [("Content-Type", "application/json"), ("Shell-Invoke-Key", KEY), ("Origin", "appcontent://localhost"),
            ("Shell-Callback", "1"), ("Shell-Error", "2")]
    remote = [h if h[0] != "Origin" else ("Origin", "https://app.tidewell.example") for h in good]
    url = "ipc://localhost/plugin%3Awebview%7Cset_webview_zoom"
    return [
        ipc("OPTIONS", url, []),
        ipc("GET", url, good),
        ipc("POST", url, good, '{"value":1.5}'),
        ipc("POST", url, good, ""),
        ipc("POST", url, good, '{"value":"x"}'),
        ipc("POST", "ipc://localhost/plugin%3Awebview%7Cprint", remote, "{}"),
        ipc("POST", "ipc://localhost/plugin%3Awindow%7Cstart_dragging", remote, "{}"),
        ipc("POST", "ipc://localhost/plugin%3Aapp%7Cdefault_window_icon", good, "{}"),
        ipc("POST", "ipc://localhost/plugin%3A__SHELL_CHANNEL__%7Cfetch", remote, "{}"),
        ipc("POST", "ipc://localhost/plugin%3Aa%7Cb%7Cc", good, "{}"),
        ipc("POST", "ipc://localhost/hello", good, "{}"),
        ipc("POST", url, [h for h in good if h[0] != "Shell-Error"], "{}"),
        ipc("POST", url, [h if h[0] != "Content-Type" else ("Content-Type", "text/plain") for h in good], "x"),
        ipc("POST", url, [h if h[0] != "Content-Type" else ("Content-Type", "application/octet-stream") for h in good], b"\0\1\xff"),
        ipc("POST", url, [h if h[0] != "Shell-Callback" else ("Shell-Callback", "4294967296") for h in good], "{}"),
        ipc("POST", url, [h if h[0] != "Shell-Invoke-Key" else ("Shell-Invoke-Key", "wrong") for h in good], "{}"),
        ipc("POST", url, [h if h[0] != "Origin" else ("Origin", "not a url") for h in good], "{}"),
        ipc("POST", "ipc://localhost/%E2%82%AC%FF", good, "[1,"),
        ipc("POST", url, [h if h[0] != "Content-Type" else ("Content-Type", many_parameters(900).decode()) for h in good], "{}"),
        ipc("POST", url, good + [("X-%d" % i, "v") for i in range(130)], "{}"),
        ipc("POST", url, good, "[" + ",".join(["[]"] * 70000) + "]"),
    ]


def script_message_seeds():
    def message(command, payload, **extra):
        body = {"cmd": command, "callback": 11, "error": 22, "payload": payload,
                "options": {"headers": {"X-Extra": "1"}, "customProtocolIpcBlocked": True},
                "__SHELL_INVOKE_KEY__": KEY}
        body.update(extra)
        return json.dumps(body, ensure_ascii=False)

    local = "appcontent://localhost/index.html"
    remote = "https://app.tidewell.example/page"
    return [b(frame + "\n" + text) for frame, text in [
        (local, message("plugin:webview|set_webview_zoom", {"value": 2})),
        (local, message("plugin:webview|set_webview_zoom", {"value": "big"})),
        (local, message("plugin:app|default_window_icon", {})),
        (remote, message("plugin:webview|print", {})),
        (remote, message("plugin:window|start_dragging", None, options=None)),
        (local, message("plugin:__SHELL_CHANNEL__|fetch", [1, 2, 3])),
        (local, message("unknown", {}, callback=4294967295)),
        (local, message("plugin:a|b|c", {}, __SHELL_INVOKE_KEY__="wrong")),
        (local, message("x", {}, callback=-1)),
        (local, message("x", {}, options={"headers": {"X": 1}})),
        (local, '{"cmd":'),
        (local, "[1]"),
        ("not a url", message("x", {})),
        (local, message("x", json.loads("[" * 127 + "]" * 127))),
        (local, message("x", json.loads("[" * 128 + "]" * 128))),
        (remote, message("x", "s" * (1024 * 1024), __SHELL_INVOKE_KEY__="wrong")),
    ]]


def answer_format_seeds():
    return [b"\0null", b"\0\"text\"", b"\1[1,2,'x']\n", b"\1{\"a\":\"\\\\'\"}", b"\x05{\"k\":1}", b"\x81[\"\r\n\"]",
            b"\0\xff\xfe", b"\1[\xc3\xa9]"]


def channel_id_seeds():
    values = ['"__CHANNEL__:0"', '"__CHANNEL__:4294967295"', '"__CHANNEL__:4294967296"', '"__CHANNEL__:-1"',
              '"__CHANNEL__:+1"', '"__CHANNEL__:"', '"__CHANNEL__: 1"', '"__channel__:1"', "12", "null",
              '{"id":1}', "__CHANNEL__:7"]
    headers = ["0", "2", "3", "", "-0", "00", "4294967295", "4294967296", " 1", "1 "]
    return [b(v) for v in values] + [pair(v, h) for v, h in zip(values, headers)]


def event_name_seeds():
    names = ["", "shell://resize", "my-event_1/x:y", "sự-kiện", "١٢", "a b", "a'b", "a\\b",
             "a\u2028b", b"\xff", b"\xc3", "<script>"]
    addressees = ['{"kind":"Any"}', '{"kind":"App"}', '{"kind":"AnyLabel","label":"main"}',
                  '{"kind":"Window","label":"main"}', '{"kind":"Webview","label":"m*"}',
                  '{"kind":"WebviewWindow","label":""}', '{"kind":"Window"}', '{"kind":"Nope"}',
                  '{"kind":1}', '"Any"', '{"kind":"Window","label":7}', '{"kind":"App","label":"x"}']
    return [b(n) for n in names] + [pair(n, a) for n, a in zip(names, addressees)]


def targets(testdata):
    return {
        "url": url_seeds(testdata),
        "media_type": media_type_seeds(testdata),
        "semver": [b(s) for s in SEMVER],
        "z85": Z85,
        "percent": PERCENT,
        "glob": [pair(p, t) for p, t in GLOB],
        "url_pattern": [pair(p, u) for p, u in URL_PATTERN] + [b(p) for p, _ in URL_PATTERN],
        "mime": [pair(p, body) for p, body in MIME],
        "resolve_asset": [b(p) for p in ASSET_PATHS],
        "content_request": CONTENT_URLS,
        "ipc_request": ipc_seeds(),
        "script_message": script_message_seeds(),
        "answer_format": answer_format_seeds(),
        "channel_id": channel_id_seeds(),
        "event_name": event_name_seeds(),
    }


def write_all(directory, seeds):
    os.makedirs(directory, exist_ok=True)
    for seed in seeds:
        with open(os.path.join(directory, hashlib.sha1(seed).hexdigest()), "wb") as file:
            file.write(seed)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", help="a build of the fuzz preset, to keep only seeds that add coverage")
    parser.add_argument("--testdata", default=os.path.join(ROOT, "tests", "data"),
                        help="folder holding wpt/urltestdata.json and wpt/mime-types.json")
    args = parser.parse_args()

    # The suites are part of the repository: without them the seeds would
    # quietly shrink to the hand-made ones.
    for name in ("urltestdata.json", "mime-types.json"):
        if not os.path.isfile(os.path.join(args.testdata, "wpt", name)):
            sys.exit(f"no {name} under {os.path.join(args.testdata, 'wpt')}")
    testdata = args.testdata
    for name, seeds in targets(testdata).items():
        corpus = os.path.join(ROOT, "fuzz", "corpus", name)
        binary = os.path.join(args.build, "fuzz", "fuzz_" + name) if args.build else None
        if not binary or not os.access(binary, os.X_OK):
            write_all(corpus, seeds)
            print(f"{name}: {len(seeds)} seeds")
            continue
        with tempfile.TemporaryDirectory() as candidates:
            write_all(candidates, seeds)
            shutil.rmtree(corpus, ignore_errors=True)
            os.makedirs(corpus)
            subprocess.run([binary, "-merge=1", corpus, candidates], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print(f"{name}: {len(os.listdir(corpus))} of {len(seeds)} seeds add coverage")


if __name__ == "__main__":
    main()

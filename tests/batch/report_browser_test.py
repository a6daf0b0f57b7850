#!/usr/bin/env python3
"""The page of --report in a real browser: headless Chromium, driven over its DevTools pipe,
opens the page written over the fixture in analysis/ (a Subject and a score line that carry
<script>, an <img> with onerror and an address to fetch), and the test checks that no script
runs, nothing is fetched, the console shows no error, and the texts show as text. A page made
to fail (a script and an image from the network) must fail the same checks, so that they
cannot pass by seeing nothing. The screenshot lands in OUT_DIR/report.png.

Usage: report_browser_test.py EXECUTABLE FIXTURE_DIR OUT_DIR"""

import base64
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
TIMEOUT = 90  # seconds for the whole browser session


class Browser:
    """Chromium with --remote-debugging-pipe: commands on fd 3, answers and events on fd 4,
    each message a JSON text ended by a NUL byte."""

    def __init__(self, profile, log):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        args = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
                "--disable-background-networking", "--disable-component-update",
                "--no-first-run", "--disable-sync", "--disable-quic",
                "--disable-default-apps", "--disable-extensions", "--mute-audio",
                "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"]

        def child_fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen(args, stdout=log, stderr=log, pass_fds=(3, 4),
                                        preexec_fn=child_fds)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.deadline = time.monotonic() + TIMEOUT

    def close(self):
        try:
            self.send("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)

    def _read_message(self):
        while b"\0" not in self.buffer:
            left = self.deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("Chromium antwortet nicht")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("Chromium hat die Verbindung beendet")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        os.write(self.to_browser, json.dumps(command).encode() + b"\0")
        while True:
            message = self._read_message()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message)

    def wait_event(self, method, session):
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method and event.get("sessionId") == session:
                    del self.events[i]
                    return event
            self.events.append(self._read_message())


def open_page(browser, url):
    """Opens url in a new tab and returns its session and everything the page did."""
    target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = browser.send("Target.attachToTarget",
                           {"targetId": target, "flatten": True})["sessionId"]
    for domain in ("Page", "Runtime", "Log", "Network"):
        browser.send(domain + ".enable", session=session)
    browser.send("Emulation.setDeviceMetricsOverride",
                 {"width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False},
                 session=session)
    browser.events.clear()
    browser.send("Page.navigate", {"url": url}, session=session)
    browser.wait_event("Page.loadEventFired", session)
    # Whatever the page starts on load (an image's error handler, say) gets a moment.
    browser.send("Runtime.evaluate", {"expression": "new Promise(r => setTimeout(r, 300))",
                                      "awaitPromise": True}, session=session)
    return session


def problems_of(browser, session, url):
    """Requests other than the page itself, console errors, exceptions, error log entries."""
    problems = []
    for event in browser.events:
        if event.get("sessionId") != session:
            continue
        method, params = event.get("method"), event.get("params", {})
        if method == "Network.requestWillBeSent" and params["request"]["url"] != url:
            problems.append("Anfrage: " + params["request"]["url"])
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            problems.append("Konsole: " + json.dumps(params.get("args")))
        elif method == "Runtime.exceptionThrown":
            problems.append("Ausnahme: " + json.dumps(params.get("exceptionDetails")))
        elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
            problems.append("Log: " + params["entry"].get("text", ""))
    return problems


def evaluate(browser, session, expression):
    result = browser.send("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                          session=session)
    return result.get("result", {}).get("value")


def screenshot(browser, session, path):
    height = evaluate(browser, session, "document.documentElement.scrollHeight")
    browser.send("Emulation.setDeviceMetricsOverride",
                 {"width": 1280, "height": int(height), "deviceScaleFactor": 1,
                  "mobile": False}, session=session)
    data = browser.send("Page.captureScreenshot", {"format": "png"}, session=session)["data"]
    with open(path, "wb") as file:
        file.write(base64.b64decode(data))


def main():
    exe, fixture, out_dir = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    os.makedirs(out_dir, exist_ok=True)
    if not os.access(CHROMIUM, os.X_OK):
        print("chromium fehlt (Debian-Paket chromium; scripts/setup-deps installiert es)")
        return 1
    results = []

    def check(name, ok, detail=""):
        results.append(ok)
        if not ok:
            print(f"FAILED: {name} {detail}", file=sys.stderr)

    with tempfile.TemporaryDirectory() as work:
        page = os.path.join(work, "bericht.html")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        run = subprocess.run(
            [exe, "--batch", "--all-groups", "--rules", "--compare", "old-browser.score",
             "--report", page, "--spool", "spool", "--scorefile", "scores",
             "--ini", os.path.join(work, "none.INI")],
            cwd=fixture, env=env, capture_output=True, timeout=60)
        check("run with --compare ends with status 4", run.returncode == 4,
              run.stderr.decode(errors="replace"))
        check("page written", os.path.exists(page))
        if not os.path.exists(page):
            return 1

        bad = os.path.join(work, "schlecht.html")
        with open(bad, "w") as file:
            file.write("<!DOCTYPE html><title>x</title><script>console.error('boom')</script>"
                       "<img src='http://127.0.0.1:9/bild.png'>")

        log = open(os.path.join(work, "chromium.log"), "wb")
        browser = Browser(os.path.join(work, "profil"), log)
        try:
            url = "file://" + page
            session = open_page(browser, url)
            problems = problems_of(browser, session, url)
            check("no request, console error or exception", not problems, "\n".join(problems))
            check("no script element",
                  evaluate(browser, session, "document.scripts.length") == 0)
            check("no hostile script ran",
                  evaluate(browser, session, "typeof window.__pwned") == "undefined"
                  and evaluate(browser, session, "document.title") ==
                  "Scorefile-Auswertung: 2 Gruppen")
            text = evaluate(browser, session, "document.body.innerText") or ""
            for shown in ('<script>window.__pwned=1</script><img src="http://127.0.0.1:9/x.png"',
                          '+2 Subject: "</code><script>window.__pwned=3</script>"',
                          "Grüße aus Köln", "Verteilung der Scores", "Geänderte Artikel",
                          "2: +10 Subject: \"Frage\""):
                check("shows as text: " + shown, shown in text)
            check("histogram drawn", evaluate(
                browser, session,
                "document.querySelectorAll('svg[aria-label=\"Verteilung der Scores\"] rect')"
                ".length") >= 3)
            check("dead lines highlighted",
                  evaluate(browser, session, "document.querySelectorAll('tr.dead').length") >= 2)
            check("no image element",
                  evaluate(browser, session, "document.images.length") == 0)
            screenshot(browser, session, os.path.join(out_dir, "report.png"))

            # The checks see a page that does what the report must not.
            bad_url = "file://" + bad
            bad_session = open_page(browser, bad_url)
            caught = problems_of(browser, bad_session, bad_url)
            check("a request is seen", any("127.0.0.1:9" in p for p in caught), str(caught))
            check("a console error is seen", any("boom" in p for p in caught), str(caught))
        finally:
            browser.close()
            log.close()
            if not all(results):
                with open(os.path.join(work, "chromium.log"), "rb") as file:
                    sys.stderr.write(file.read()[-3000:].decode(errors="replace"))

    passed = sum(1 for ok in results if ok)
    print(f"{passed} passed, {len(results) - passed} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())

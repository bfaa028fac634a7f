#!/usr/bin/env python3
"""The web interface in a real browser: headless Chromium driven over its
DevTools pipe (no websocket module, nothing beyond the standard library).

  web_interface.py CHROMIUM BASE_URL PRINTER_PATH OUT_DIR

Visits every page the interface links (same origin, at most MAX_PAGES), each
one screenshotted into OUT_DIR, then sets printing defaults through the form
on PRINTER_PATH/printing.  Prints a line a finding (PAGE, FAILED, SKIPPED,
UNVISITED, BLOCKED: requests to other hosts, refused since the test talks to
127.0.0.1 only; DEFAULT, BANNER: the defaults form's result; IDENTIFY: what
the display page shows after Identify Printer), and writes the same as
OUT_DIR/report.json.
Exit status 0 when it ran to the end; the caller judges the result.
"""

import base64
import json
import os
import select
import subprocess
import sys
import tempfile
import time
from urllib.parse import urljoin, urlsplit, urldefrag

MAX_PAGES = 60
STEP_SECONDS = 60  # the longest one page or command may take (sanitizer builds are slow)

# Linked pages not visited, and why.
SKIPPED = {
    # Its device list browses DNS-SD; PAPPL 1.3.1 then passes a null Avahi
    # client on when no Avahi daemon (or no D-Bus) runs, and Avahi's
    # assertion ends the server.
    "/addprinter": "PAPPL 1.3.1 aborts in Avahi without an Avahi daemon",
}

# What the defaults form sets, and what the page must show afterwards.
DEFAULTS = {
    "kavrin-halftone": "screening",
    "kavrin-brightness": "20",
    "print-rendering-intent": "saturation",
}


class Browser:
    def __init__(self, chromium, profile):
        # fds 3 and 4 of the child are its DevTools pipe: it reads commands
        # from 3 and writes replies to 4, each a JSON text ended by a NUL.
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()
        args = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
                "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-extensions", "--disable-default-apps", "--metrics-recording-only",
                "--disable-features=Translate,OptimizationHints,MediaRouter",
                # Every host name but 127.0.0.1 fails to resolve.
                "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                # The printer's own TLS certificate is self-signed.
                "--ignore-certificate-errors",
                "--window-size=1200,900", "about:blank"]

        def fds():
            os.dup2(to_child_r, 3)
            os.dup2(from_child_w, 4)

        self.proc = subprocess.Popen(args, preexec_fn=fds, pass_fds=(3, 4), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def close(self):
        try:
            self.send("Browser.close", session=False, wait=False)
        except OSError:
            pass
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer from the browser")
            ready, _, _ = select.select([self.from_child], [], [], left)
            if ready:
                chunk = os.read(self.from_child, 1 << 20)
                if not chunk:
                    raise EOFError("the browser closed its pipe")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=True, wait=True):
        self.next_id += 1
        mine = self.next_id
        message = {"id": mine, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_child, json.dumps(message).encode() + b"\0")
        if not wait:
            return None
        deadline = time.monotonic() + STEP_SECONDS
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == mine:
                if "error" in reply:
                    raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                return reply.get("result", {})
            self.handle(reply)

    def wait_for(self, predicate, seconds=STEP_SECONDS):
        deadline = time.monotonic() + seconds
        while not predicate():
            self.handle(self._read_message(deadline))

    def handle(self, event):
        method = event.get("method")
        if method == "Fetch.requestPaused":
            request = event["params"]["request"]
            host = urlsplit(request["url"]).hostname
            if host == "127.0.0.1":
                self.send("Fetch.continueRequest", {"requestId": event["params"]["requestId"]}, wait=False)
            else:
                self.send("Fetch.failRequest", {"requestId": event["params"]["requestId"],
                                                "errorReason": "BlockedByClient"}, wait=False)
                self.events.append({"method": "blocked", "url": request["url"]})
        elif method:
            self.events.append(event)

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError("script failed: " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def load(self, action):
        """Runs action (a navigation or a form submission) and waits for the page to load."""
        self.events = []
        action()
        self.wait_for(lambda: any(e.get("method") == "Page.loadEventFired" for e in self.events))
        # Let late sub-resources report.
        self.evaluate("new Promise(r => setTimeout(r, 300))")
        return self.page_report()

    def page_report(self):
        documents = {}
        failed = []
        requests = {}
        for e in self.events:
            p = e.get("params", {})
            if e.get("method") == "Network.requestWillBeSent":
                requests[p["requestId"]] = p["request"]["url"]
            elif e.get("method") == "Network.responseReceived":
                url, status = p["response"]["url"], p["response"]["status"]
                if p.get("type") == "Document":
                    documents[url] = status
                # A browser asks for /favicon.ico by itself for a document
                # that names no icon (the text log): no page points at it.
                if status >= 400 and urlsplit(url).path != "/favicon.ico":
                    failed.append({"url": url, "status": status})
            elif e.get("method") == "Network.loadingFailed" and not p.get("canceled"):
                url = requests.get(p["requestId"], "?")
                if urlsplit(url).hostname == "127.0.0.1":
                    failed.append({"url": url, "error": p.get("errorText")})
        blocked = sorted({e["url"] for e in self.events if e.get("method") == "blocked"})
        # A load that failed in transport (no HTTP status) is asked for once
        # more: PAPPL's TLS server drops a connection now and then under load
        # (an invalid response to one of the page's parallel requests).  What
        # it then serves counts; a resource it does not serve fails again.
        retried = []
        for failure in [f for f in failed if "error" in f]:
            status = self.evaluate("fetch(%s, {cache: 'no-store'}).then(r => r.status, e => 0)"
                                   % json.dumps(failure["url"]))
            if status and status < 400:
                failed.remove(failure)
                retried.append(failure)
        return {"documents": documents, "failed": failed, "blocked": blocked, "retried": retried}


def main():
    chromium, base, printer, out = sys.argv[1:5]
    origin = urlsplit(base)
    result = {"pages": [], "skipped": [], "blocked": [], "defaults": {}}
    with tempfile.TemporaryDirectory() as profile:
        b = Browser(chromium, profile)
        try:
            target = b.send("Target.createTarget", {"url": "about:blank"}, session=False)
            b.session = b.send("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True},
                               session=False)["sessionId"]
            for domain in ("Page", "Network", "Runtime"):
                b.send(domain + ".enable")
            b.send("Fetch.enable", {"patterns": [{"urlPattern": "*"}]})

            queue, seen = [urljoin(base, "/")], set()
            while queue and len(seen) < MAX_PAGES:
                url = queue.pop(0)
                if url in seen:
                    continue
                seen.add(url)
                if urlsplit(url).path in SKIPPED:
                    result["skipped"].append({"url": url, "why": SKIPPED[urlsplit(url).path]})
                    continue
                report = b.load(lambda: b.send("Page.navigate", {"url": url}))
                status = report["documents"].get(url)
                title = b.evaluate("document.title")
                links = b.evaluate("Array.from(document.querySelectorAll('a[href]'), a => a.href)") or []
                shot = b.send("Page.captureScreenshot", {"format": "png"})["data"]
                name = (urlsplit(url).path.strip("/").replace("/", "_") or "home")
                if urlsplit(url).scheme == "https":
                    name = "https_" + name
                if urlsplit(url).query:
                    name += "_" + urlsplit(url).query.replace("=", "-").replace("&", "_")
                with open(os.path.join(out, name + ".png"), "wb") as f:
                    f.write(base64.b64decode(shot))
                result["pages"].append({"url": url, "status": status, "title": title,
                                        "failed": report["failed"], "retried": report["retried"],
                                        "screenshot": name + ".png"})
                result["blocked"] += report["blocked"]
                for link in links:
                    link = urldefrag(link)[0]
                    s = urlsplit(link)
                    if s.scheme in ("http", "https") and s.hostname == origin.hostname and s.port == origin.port:
                        if link not in seen:
                            queue.append(link)
            result["unvisited"] = queue

            # The printing defaults, set as a user would: choose, then save.
            form = urljoin(base, printer + "/printing")
            b.load(lambda: b.send("Page.navigate", {"url": form}))
            setter = ";".join(
                "(e => {{ if (!e) throw new Error('no field {0}'); e.value = {1}; }})"
                "(document.querySelector('[name=\"{0}\"]'))".format(name, json.dumps(value))
                for name, value in DEFAULTS.items())
            b.evaluate(setter)
            report = b.load(lambda: b.evaluate(
                "document.querySelector('[name=\"%s\"]').form.querySelector('[type=submit]').click()"
                % next(iter(DEFAULTS))))
            shot = b.send("Page.captureScreenshot", {"format": "png"})["data"]
            with open(os.path.join(out, "printing-saved.png"), "wb") as f:
                f.write(base64.b64decode(shot))
            shown = b.evaluate("Object.fromEntries(%s.map(n => [n, document.querySelector('[name=\"' + n + '\"]').value]))"
                               % json.dumps(list(DEFAULTS)))
            message = b.evaluate("(document.querySelector('.banner') || {}).textContent || ''")
            result["defaults"] = {"set": DEFAULTS, "shown": shown, "banner": message.strip(),
                                  "failed": report["failed"]}
            result["blocked"] = sorted(set(result["blocked"] + report["blocked"]))

            # Identify Printer on the status page; the display page shows it.
            b.load(lambda: b.send("Page.navigate", {"url": urljoin(base, printer + "/")}))
            b.load(lambda: b.evaluate(
                "document.querySelector('input[name=action][value=identify-printer]').form"
                ".querySelector('[type=submit]').click()"))
            b.load(lambda: b.send("Page.navigate", {"url": urljoin(base, printer + "/display")}))
            result["identify"] = b.evaluate("(document.querySelector('.display') || {}).textContent || ''")
            shot = b.send("Page.captureScreenshot", {"format": "png"})["data"]
            with open(os.path.join(out, "display-identified.png"), "wb") as f:
                f.write(base64.b64decode(shot))
        finally:
            b.close()
    with open(os.path.join(out, "report.json"), "w") as f:
        json.dump(result, f, indent=1)
    # One line a finding, for the caller.
    for page in result["pages"]:
        print("PAGE", page["status"], page["url"], page["title"])
        for failure in page["retried"]:
            print("RETRIED", failure["url"], failure["error"], "on", page["url"])
        for failure in page["failed"]:
            print("FAILED", failure["url"], failure.get("status", failure.get("error")), "on", page["url"])
    for failure in result["defaults"]["failed"]:
        print("FAILED", failure["url"], failure.get("status", failure.get("error")), "on saving the defaults")
    for skipped in result["skipped"]:
        print("SKIPPED", skipped["url"], skipped["why"])
    for url in result["unvisited"]:
        print("UNVISITED", url)
    for url in result["blocked"]:
        print("BLOCKED", url)
    for name, value in result["defaults"]["shown"].items():
        print("DEFAULT", name, value)
    print("BANNER", result["defaults"]["banner"])
    print("IDENTIFY", result["identify"].strip())


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The demo page in headless Chromium: it opens the simulated pad through
the bridge, the canvas shows ink, the strokes the page received are those
of the signature string it fetched, and the PNG it downloaded decodes. A
screenshot of the page is kept in ARTIFACTS.

    browser_test.py SCRIVEL ARTIFACTS

Exits 77 (skipped) when Chromium, its driver or Selenium is missing.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bridgeclient import Bridge  # noqa: E402
from protocol_test import png_size  # noqa: E402

SKIP = 77


def wait_for(what, condition, timeout=45, every=0.1):
    """Polls until condition() is truthy; fails with `what` after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(every)


def main():
    scrivel, artifacts = sys.argv[1], sys.argv[2]
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select
    except ImportError:
        # Debian's package is in the system's interpreter, which may not be
        # the first python3 on the PATH.
        system = "/usr/bin/python3"
        if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system):
            os.execv(system, [system, *sys.argv])
        print("skipped: python3-selenium is not installed")
        return SKIP
    chromium = shutil.which("chromium")
    driver_path = shutil.which("chromedriver")
    if not chromium or not driver_path:
        print("skipped: chromium or chromium-driver is not installed")
        return SKIP
    os.makedirs(artifacts, exist_ok=True)

    with tempfile.TemporaryDirectory() as work:
        bridge = Bridge(scrivel, os.path.join(artifacts, "serve.log"))
        downloads = os.path.join(work, "downloads")
        os.makedirs(downloads)
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for a in ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                  f"--user-data-dir={os.path.join(work, 'profile')}", "--window-size=1000,1100",
                  "--no-first-run", "--disable-extensions"]:
            options.add_argument(a)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses root
        options.add_experimental_option("prefs", {
            "download.default_directory": downloads, "download.prompt_for_download": False})
        driver = webdriver.Chrome(service=Service(driver_path), options=options)
        try:
            driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                   {"behavior": "allow", "downloadPath": downloads})
            driver.get(f"http://127.0.0.1:{bridge.port}/")
            status = driver.find_element(By.ID, "status")
            wait_for("the page to reach the bridge", lambda: "Connected" in status.text)
            Select(driver.find_element(By.ID, "simulate")).select_by_value("serial")
            driver.find_element(By.ID, "open").click()
            opened = wait_for("the pad to open", lambda: driver.execute_script(
                "return window.scrivelDemo.opened"))
            assert opened["transport"] == "serial", opened
            # The built-in signature has four strokes; the page has them all
            # once their four strokeEnded events came.
            wait_for("the four strokes", lambda: driver.execute_script(
                "return window.scrivelDemo.events.filter(e => e.event === 'strokeEnded')"
                ".length") >= 4, timeout=50)
            driver.find_element(By.ID, "done").click()
            wait_for("the signature string", lambda: driver.execute_script(
                "return window.scrivelDemo.hex && window.scrivelDemo.strokes"))
            demo = driver.execute_script("return window.scrivelDemo")

            # The canvas shows ink.
            inked = driver.execute_script("""
                const c = document.getElementById('ink');
                const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
                let n = 0;
                for (let i = 3; i < d.length; i += 4) if (d[i] > 0) ++n;
                return n;""")
            assert inked > 100, f"the canvas shows {inked} inked pixels"

            # The points the page received, by stroke, against the strokes of
            # the signature string (decoded by the tool) and of get strokes.
            received = []
            for x, y, t, p, stroke in demo["points"]:
                while len(received) <= stroke:
                    received.append([])
                received[stroke].append([x, y, t, p])
            decoded = subprocess.run([scrivel, "decode"], input=demo["hex"] + "\n",
                                     capture_output=True, text=True, check=True)
            from_string = json.loads(decoded.stdout)["strokes"]
            assert len(received) == len(from_string) == 4, (len(received), len(from_string))
            assert [[q[:2] for q in s] for s in received] == \
                [[q[:2] for q in s] for s in from_string], "the strokes differ in x, y"
            assert received == demo["strokes"], "the points differ from get strokes"

            # The PNG download decodes.
            driver.find_element(By.ID, "download-png").click()
            path = os.path.join(downloads, "signature.png")
            wait_for("the PNG download", lambda: os.path.exists(path) and not any(
                f.endswith(".crdownload") for f in os.listdir(downloads)))
            with open(path, "rb") as f:
                width, height = png_size(f.read())
            assert width > 0 and height > 0
            # A bridge that is not there is an error of its own, not a hang.
            driver.set_script_timeout(30)
            code = driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                import('/scrivel.js').then(({ connect }) =>
                    connect({ url: 'ws://127.0.0.1:9/v1', timeout: 3000 })
                        .then(() => done('connected'), (e) => done(e.code)));""")
            assert code == "unreachable", code
            shot = os.path.join(artifacts, "demo-page.png")
            driver.save_screenshot(shot)
            print(f"ok: {sum(map(len, received))} points in {len(received)} strokes, "
                  f"{inked} inked canvas pixels, PNG {width} x {height}; screenshot {shot}")
        except Exception:
            driver.save_screenshot(os.path.join(artifacts, "demo-page-failed.png"))
            raise
        finally:
            driver.quit()
            assert bridge.stop() == 0
    return 0


if __name__ == "__main__":
    sys.exit(main())

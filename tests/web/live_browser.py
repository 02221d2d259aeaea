"""Drives the live page in headless chromium; the test's server publishes between steps.

Arguments: page address, chromium, chromedriver, and "polling" to run the page in a browser
without WebSockets. Prints each step's name when it holds;
exits non-zero with the reason on stderr when one does not. With LIVE_PAGE_SCREENSHOT set,
saves the page at phone width to that file at the end.
"""
import os
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

url, chromium, chromedriver = sys.argv[1:4]
polling = sys.argv[4:5] == ["polling"]


def wait_for(what, check, limit=20):
    end = time.time() + limit
    while time.time() < end:
        try:
            if check():
                return
        except Exception:
            pass
        time.sleep(0.05)
    sys.stderr.write("timed out waiting for: %s\n" % what)
    sys.exit(1)


def last_finisher(driver):
    return driver.execute_script(
        "var r = document.querySelector('#last tr td:nth-child(2)');"
        "return r ? r.firstChild.nodeValue : null;")


def same_page(driver):
    return driver.execute_script("return window.__marker") == "same page"


options = Options()
options.binary_location = chromium
for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
            "--window-size=360,740"):
    options.add_argument(arg)
driver = webdriver.Chrome(service=Service(chromedriver), options=options)
try:
    if polling:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                               {"source": "window.WebSocket = undefined;"})
        driver.get(url)
        wait_for("first finisher", lambda: last_finisher(driver) == "Erste Fahrerin")
        driver.execute_script("window.__marker = 'same page'")
        print("loaded", flush=True)
        wait_for("polled finisher", lambda: last_finisher(driver) == "Zweiter Fahrer", 15)
        if not same_page(driver):
            sys.exit("page reloaded")
        print("polled", flush=True)
        sys.exit(0)
    driver.get(url)
    wait_for("first finisher", lambda: last_finisher(driver) == "Erste Fahrerin")
    wait_for("live connection",
             lambda: driver.find_element("id", "conn").get_attribute("class") == "ok")
    # A reload would lose this.
    driver.execute_script("window.__marker = 'same page'")
    print("loaded", flush=True)

    wait_for("markup crew", lambda: "onerror" in (last_finisher(driver) or ""))
    if driver.execute_script("return window.__injected") is not None:
        sys.stderr.write("crew text ran as markup\n")
        sys.exit(1)
    if not same_page(driver):
        sys.exit("page reloaded")
    print("escaped", flush=True)

    wait_for("second finisher", lambda: last_finisher(driver) == "Zweiter Fahrer")
    if not same_page(driver):
        sys.exit("page reloaded")
    print("pushed", flush=True)

    wait_for("lost connection",
             lambda: driver.find_element("id", "conn").get_attribute("class") == "bad")
    print("disconnected", flush=True)

    wait_for("finisher after restart", lambda: last_finisher(driver) == "Nach dem Neustart")
    wait_for("live again",
             lambda: driver.find_element("id", "conn").get_attribute("class") == "ok")
    if not same_page(driver):
        sys.exit("page reloaded")
    # Readable on a narrow phone: nothing wider than the screen.
    overflow = driver.execute_script(
        "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
    if overflow > 0:
        sys.exit("page is %d px wider than a 360 px screen" % overflow)
    # A running car is counted in the browser.
    clock = driver.execute_script("return document.querySelector('#course td[data-start]').textContent")
    if not clock.startswith("0:1"):
        sys.exit("running time shows %r" % clock)
    if os.environ.get("LIVE_PAGE_SCREENSHOT"):
        driver.set_window_size(360, 1400)
        driver.save_screenshot(os.environ["LIVE_PAGE_SCREENSHOT"])
    print("reconnected", flush=True)
finally:
    driver.quit()

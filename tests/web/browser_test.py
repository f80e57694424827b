#!/usr/bin/env python3
"""The web desk in a real browser: headless Chromium, driven by WebDriver, on the sample city.

browser_test.py KARVELO_WEB KARVELO_ATLAS [SCREENSHOT.png]
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import WebDriverWait

WAIT = 30


def main():
    web, atlas_tool = sys.argv[1], sys.argv[2]
    screenshot = sys.argv[3] if len(sys.argv) > 3 else None
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=os.path.join(tmp, "config"),
                   XDG_DATA_HOME=os.path.join(tmp, "data"))
        atlas = os.path.join(tmp, "Krv.mdb")
        subprocess.run([atlas_tool, "sample", atlas], env=env, check=True, stdout=subprocess.DEVNULL)
        server = subprocess.Popen([web, "--atlas", atlas, "--listen", "127.0.0.1:0"], env=env,
                                  stderr=subprocess.PIPE, text=True)
        try:
            line = server.stderr.readline()
            found = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
            if not found:
                raise SystemExit("karvelo-web did not start: " + line)
            base = "http://127.0.0.1:%s" % found.group(1)
            run(base, tmp, screenshot)
        finally:
            server.terminate()
            server.wait(10)
    print("browser test passed")


def api(base, path):
    with urllib.request.urlopen(base + path) as r:
        return json.load(r)


def run(base, tmp, screenshot):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for a in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
              "--window-size=1280,900", "--lang=tr", "--user-data-dir=" + os.path.join(tmp, "chromium")):
        options.add_argument(a)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    wait = WebDriverWait(driver, WAIT)
    try:
        driver.get(base + "/")
        count = driver.find_element(By.ID, "sayi")
        total = api(base, "/api/liste?harf=*&adet=0")["sayi"]
        wait.until(ec.text_to_be_present_in_element((By.ID, "sayi"), "%d ADET KAYIT" % total))
        wait.until(lambda d: d.find_element(By.ID, "resim").get_property("naturalWidth") > 0)

        # Typing is upper-cased the Turkish way; the count is the desk's words.
        box = driver.find_element(By.ID, "arama")
        box.send_keys("çınar")
        assert box.get_property("value") == "ÇINAR", box.get_property("value")
        box.send_keys(Keys.ENTER)
        found = api(base, "/api/ara?metin=" + urllib.parse.quote("ÇINAR") + "&adet=0")["sayi"]
        wait.until(ec.text_to_be_present_in_element((By.ID, "sayi"), "%d ADET KAYIT BULUNDU" % found))
        assert count.get_attribute("aria-live") == "polite"

        # A click on a result: its sheet, with its marker, and an address of its own.
        first = wait.until(ec.element_to_be_clickable((By.CSS_SELECTOR, "#liste li button")))
        name, sheet = first.get_attribute("data-name"), int(first.get_attribute("data-sheet"))
        first.click()
        wait.until(ec.text_to_be_present_in_element((By.ID, "pafta-bilgi"), "haritada işaretli"))
        assert driver.find_element(By.ID, "isaret").is_displayed()
        assert ("%d numaralı pafta" % sheet) in driver.find_element(By.ID, "pafta-bilgi").text
        assert re.search(r"/yer/\d+$", driver.current_url), driver.current_url
        place_address = driver.current_url
        if screenshot:
            driver.save_screenshot(screenshot)

        # The print: the desk's header, the picked place's name and the sheet with its ring.
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
        assert driver.find_element(By.ID, "baski-baslik").text == api(base, "/api/atlas")["baslik"]
        assert driver.find_element(By.ID, "baski-yer").text == name
        assert driver.find_element(By.ID, "baski-isaret").is_displayed()
        assert not driver.find_element(By.ID, "liste").is_displayed()
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})

        # A step to the right: the neighbour, its places listed, the marker gone with the old sheet.
        right = api(base, "/api/pafta/%d" % sheet)["saga"]
        driver.find_element(By.ID, "saga").click()
        wait.until(ec.url_to_be(base + "/pafta/%d" % right))
        wait.until(ec.text_to_be_present_in_element((By.ID, "pafta-bilgi"), "%d numaralı pafta" % right))
        on_sheet = api(base, "/api/liste?pafta=%d&adet=0" % right)["etiket"]
        wait.until(ec.text_to_be_present_in_element((By.ID, "sayi"), on_sheet))
        assert not driver.find_element(By.ID, "isaret").is_displayed()

        # A letter button, and the forgiving search's suggestions.
        driver.find_element(By.CSS_SELECTOR, "#harfler button[aria-label='K harfi']").click()
        letter = api(base, "/api/liste?harf=K&adet=0")["etiket"]
        wait.until(ec.text_to_be_present_in_element((By.ID, "sayi"), letter))
        box.clear()
        box.send_keys("ataturk" + Keys.ENTER)
        wait.until(ec.text_to_be_present_in_element((By.ID, "sayi"), " BENZER KAYIT"))

        # A name that stands more than once reads apart: each such entry shows its neighbourhood, or
        # its sheet, lighter beside the name, and a screen reader hears the name and then the note; a
        # name that stands once shows alone. A pick still takes the name alone.
        entries = driver.find_elements(By.CSS_SELECTOR, "#liste li button")
        names = [e.get_attribute("data-name") for e in entries]
        twins = 0
        for i, e in enumerate(entries):
            twin = (i > 0 and names[i - 1] == names[i]) or (i + 1 < len(names) and names[i + 1] == names[i])
            notes = e.find_elements(By.CSS_SELECTOR, "span.not")
            if not twin:
                assert not notes and e.get_attribute("aria-label") is None, names[i]
                continue
            twins += 1
            expected = e.get_attribute("data-around") or "PAFTA " + e.get_attribute("data-sheet")
            assert [n.text for n in notes] == [expected], (names[i], [n.text for n in notes])
            assert e.get_attribute("aria-label") == names[i] + ", " + expected
        assert twins >= 2, names
        twin = next(e for e in entries if e.find_elements(By.CSS_SELECTOR, "span.not"))
        twin.click()
        wait.until(ec.text_to_be_present_in_element((By.ID, "pafta-bilgi"), "haritada işaretli"))
        assert driver.find_element(By.ID, "baski-yer").get_attribute("textContent") == \
            twin.get_attribute("data-name")

        # The mosaic: nine tiles around the sheet on show.
        driver.find_element(By.ID, "doldur").click()
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#mozaik button")) == 9)

        # A place's address, sent to someone, opens the page there.
        driver.get(place_address)
        wait.until(ec.text_to_be_present_in_element((By.ID, "pafta-bilgi"), name + " haritada işaretli"))
        assert driver.find_element(By.ID, "isaret").is_displayed()

        # A long list pages as it scrolls.
        driver.find_element(By.CSS_SELECTOR, "#harfler button[aria-label='Tüm Kayıtlar']").click()
        wait.until(ec.text_to_be_present_in_element((By.ID, "sayi"), "%d ADET KAYIT" % total))
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#liste li button")) >= 64)
        before = len(driver.find_elements(By.CSS_SELECTOR, "#liste li button"))
        driver.execute_script("document.getElementById('liste').scrollTop = 1e9")
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#liste li button")) > before)

        # The keyboard alone: Tab reaches the list, the arrows move in it, Enter picks.
        entries = driver.find_elements(By.CSS_SELECTOR, "#liste li button")
        entries[0].send_keys(Keys.ARROW_DOWN)
        assert driver.switch_to.active_element == entries[1]
        entries[1].send_keys(Keys.ENTER)
        wait.until(ec.text_to_be_present_in_element((By.ID, "pafta-bilgi"), entries[1].get_attribute("data-name")))

        # Nothing the page did broke its own policy or threw.
        problems = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        assert not problems, problems
    finally:
        driver.quit()


if __name__ == "__main__":
    main()

// The web desk's page: the list, the search and the sheet, answered by karvelo-web's JSON. Every text
// from the atlas is put in with textContent, never as markup.
"use strict";
(() => {
  const $ = (id) => document.getElementById(id);
  const pageRows = 64;
  const overview = 1500;
  const fixedSize = { w: 419, h: 433 };

  const list = { url: null, count: 0, complete: true, loaded: 0, loading: false, selected: -1, token: 0 };
  const map = {
    sheet: "", info: null, stretched: true, w: fixedSize.w, h: fixedSize.h, natural: null,
    place: null, placeLine: "", shown: false,
  };
  let header = "MIRSOLVAN/TELMORA";

  function tell(text) { $("durum").textContent = text || ""; }

  async function ask(url) {
    let res;
    try {
      res = await fetch(url, { headers: { Accept: "application/json" } });
    } catch (e) {
      tell("Sunucuya ulaşılamadı.");
      throw e;
    }
    let body = null;
    try { body = await res.json(); } catch (e) { body = null; }
    if (!res.ok) {
      const err = new Error((body && body.hata) || "Sunucu isteği geri çevirdi.");
      err.status = res.status;
      throw err;
    }
    return body;
  }

  // Typing is upper-cased the Turkish way; pasted text is taken as it is.
  function upperTyped(text) {
    let out = "";
    for (const c of text) out += c === "i" ? "İ" : c === "ı" ? "I" : c.toUpperCase();
    return out;
  }

  // ---- the list ----

  function setLabel(label) {
    if (label !== null && label !== undefined) $("sayi").textContent = label;
  }

  function clearList() {
    const ul = $("liste");
    ul.replaceChildren();
    ul.scrollTop = 0;
    list.loaded = 0;
    list.selected = -1;
    list.count = 0;
    list.complete = true;
  }

  function entry(row, index) {
    const li = document.createElement("li");
    li.setAttribute("aria-posinset", String(index + 1));
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = row.ad;
    b.dataset.name = row.ad;
    b.dataset.sheet = String(row.pafta);
    if (row.mahalle) b.dataset.around = row.mahalle;
    b.dataset.index = String(index);
    b.tabIndex = index === 0 ? 0 : -1;
    b.addEventListener("click", () => pick(b));
    li.appendChild(b);
    return li;
  }

  function addRows(rows, first) {
    const ul = $("liste");
    const sentinel = ul.querySelector("li.bekle");
    if (sentinel) sentinel.remove();
    if (first !== list.loaded) return;
    for (const row of rows) ul.appendChild(entry(row, list.loaded++));
    for (const li of ul.children) li.setAttribute("aria-setsize", String(list.count));
    noteTwins(ul, first);
    if (list.loaded < list.count) {
      const s = document.createElement("li");
      s.className = "bekle";
      s.setAttribute("aria-hidden", "true");
      ul.appendChild(s);
      observer.observe(s);
    }
  }

  // An entry whose neighbour holds the same name shows its neighbourhood, or else its sheet, lighter
  // beside the name; a screen reader hears the name and then the note. The name stays the entry's own.
  // Only the rows from first on are new: the one before them may have gained a twin.
  function noteTwins(ul, first) {
    const buttons = Array.from(ul.querySelectorAll("li button"));
    buttons.forEach((b, i) => {
      if (i < first - 1) return;
      const name = b.dataset.name;
      const twin = (i > 0 && buttons[i - 1].dataset.name === name) ||
                   (i + 1 < buttons.length && buttons[i + 1].dataset.name === name);
      let note = b.querySelector("span.not");
      if (!twin) {
        if (note) { note.remove(); b.removeAttribute("aria-label"); }
        return;
      }
      const text = b.dataset.around || "PAFTA " + b.dataset.sheet;
      if (!note) {
        note = document.createElement("span");
        note.className = "not";
        note.setAttribute("aria-hidden", "true");
        b.appendChild(note);
      }
      note.textContent = text;
      b.setAttribute("aria-label", name + ", " + text);
    });
  }

  async function fill(url) {
    const token = ++list.token;
    list.url = url;
    tell("");
    let body;
    try {
      body = await ask(url + "&ilk=0&adet=" + pageRows);
    } catch (e) {
      tell(e.message);
      return;
    }
    if (token !== list.token) return;
    clearList();
    list.count = body.sayi;
    list.complete = body.tamam;
    setLabel(body.etiket);
    addRows(body.yerler, 0);
    if (!list.complete) countOn(token);
  }

  // A broad search is counted on by the server a little at each ask; the label grows with it.
  function countOn(token) {
    setTimeout(async () => {
      if (token !== list.token) return;
      let body;
      try { body = await ask(list.url + "&ilk=" + list.loaded + "&adet=0"); } catch (e) { return; }
      if (token !== list.token) return;
      list.count = body.sayi;
      list.complete = body.tamam;
      setLabel(body.etiket);
      if (!$("liste").querySelector("li.bekle") && list.loaded < list.count) addRows([], list.loaded);
      if (!list.complete) countOn(token);
    }, 250);
  }

  async function more() {
    if (list.loading || list.loaded >= list.count) return;
    list.loading = true;
    const token = list.token;
    try {
      const body = await ask(list.url + "&ilk=" + list.loaded + "&adet=" + pageRows);
      if (token === list.token) {
        list.count = body.sayi;
        list.complete = body.tamam;
        setLabel(body.etiket);
        addRows(body.yerler, body.ilk);
      }
    } catch (e) {
      tell(e.message);
    } finally {
      list.loading = false;
    }
  }

  const observer = new IntersectionObserver((seen) => {
    for (const s of seen) if (s.isIntersecting) { observer.unobserve(s.target); more(); }
  }, { root: $("liste"), rootMargin: "200px" });

  function listAll() { return fill("/api/liste?harf=*"); }
  function listLetter(letter) { return fill("/api/liste?harf=" + encodeURIComponent(letter)); }
  function listSheet() {
    if (map.sheet === "") return Promise.resolve();
    return fill("/api/liste?pafta=" + encodeURIComponent(map.sheet));
  }
  function search() {
    const text = $("arama").value;
    if (text === "") return Promise.resolve();
    return fill("/api/ara?metin=" + encodeURIComponent(text));
  }

  function listKeys(ev) {
    const b = ev.target.closest("button");
    if (!b) return;
    const buttons = $("liste").querySelectorAll("button");
    let i = Number(b.dataset.index);
    if (ev.key === "ArrowDown") i++;
    else if (ev.key === "ArrowUp") i--;
    else if (ev.key === "Home") i = 0;
    else if (ev.key === "End") i = buttons.length - 1;
    else if (ev.key === "PageDown") i += 10;
    else if (ev.key === "PageUp") i -= 10;
    else return;
    ev.preventDefault();
    i = Math.max(0, Math.min(buttons.length - 1, i));
    b.tabIndex = -1;
    buttons[i].tabIndex = 0;
    buttons[i].focus();
    if (i >= buttons.length - 3) more();
  }

  // ---- the sheet ----

  function sizePicture() {
    const img = $("resim");
    if (map.stretched) {
      img.style.width = map.w + "px";
      img.style.height = map.h + "px";
    } else {
      img.style.width = "";
      img.style.height = "";
    }
  }

  function placeMarker() {
    const mark = $("isaret");
    const printMark = $("baski-isaret");
    const p = map.place;
    const on = p && p.x !== null && p.y !== null && String(p.pafta) === map.sheet && map.natural;
    mark.hidden = printMark.hidden = !on;
    let info = map.shown ? map.sheet + " numaralı pafta" : "Pafta gösterilmiyor";
    if (on) {
      const left = (100 * (p.x + 0.5)) / map.natural.w + "%";
      const top = (100 * (p.y + 0.5)) / map.natural.h + "%";
      mark.style.left = printMark.style.left = left;
      mark.style.top = printMark.style.top = top;
      info += "; " + p.ad + " haritada işaretli.";
      // The ring in the middle of the frame where the sheet reaches that far; the page itself stays.
      requestAnimationFrame(() => {
        const frame = $("cerceve");
        const img = $("resim");
        frame.scrollLeft = ((p.x + 0.5) / map.natural.w) * img.clientWidth - frame.clientWidth / 2;
        frame.scrollTop = ((p.y + 0.5) / map.natural.h) * img.clientHeight - frame.clientHeight / 2;
      });
    } else if (p && map.shown && String(p.pafta) === map.sheet) {
      info += "; " + p.ad;
    }
    $("pafta-bilgi").textContent = info;
  }

  function showPicture(number) {
    return new Promise((resolve) => {
      const img = $("resim");
      img.onload = () => {
        map.natural = { w: img.naturalWidth, h: img.naturalHeight };
        map.shown = true;
        if (!map.stretched) { map.w = img.naturalWidth; map.h = img.naturalHeight; }
        placeMarker();
        resolve(true);
      };
      img.onerror = () => { map.shown = false; tell(number + " numaralı paftanın resmi gösterilemedi."); resolve(false); };
      img.src = "/resim/" + encodeURIComponent(number);
      $("baski-resim").src = img.src;
      sizePicture();
    });
  }

  // The sheet looked up; false (and nothing changed) when the atlas has none of that number.
  async function lookUpSheet(number) {
    let info;
    try {
      info = await ask("/api/pafta/" + encodeURIComponent(number));
    } catch (e) {
      if (e.status !== 404) tell(e.message);
      return false;
    }
    map.info = info;
    map.sheet = info.pafta;
    await showPicture(info.pafta);
    return true;
  }

  function address(path) {
    if (location.pathname !== path) history.pushState(null, "", path);
  }

  // A click on an entry: its sheet, then the place itself for its number and its point.
  async function pick(button) {
    const buttons = $("liste").querySelectorAll("button");
    for (const b of buttons) { b.removeAttribute("aria-current"); b.tabIndex = -1; }
    button.setAttribute("aria-current", "true");
    button.tabIndex = 0;
    list.selected = Number(button.dataset.index);
    map.placeLine = button.dataset.name;
    $("baski-yer").textContent = map.placeLine;
    await openPlace(Number(button.dataset.sheet), button.dataset.name, null);
  }

  async function openPlace(sheet, name, known) {
    tell("");
    if (sheet === overview) { map.stretched = true; map.w = fixedSize.w; map.h = fixedSize.h; }
    else map.stretched = false;
    $("cerceve").scrollLeft = 0;
    $("cerceve").scrollTop = 0;
    sizePicture();
    let place = known;
    if (!place) {
      try {
        place = await ask("/api/yer?pafta=" + sheet + "&ad=" + encodeURIComponent(name));
      } catch (e) {
        place = null;
      }
    }
    if (place) map.place = place;
    if (!(await lookUpSheet(sheet))) return;
    if (place) address("/yer/" + place.no);
    else address("/pafta/" + map.sheet);
    placeMarker();
  }

  async function step(which) {
    if (!map.info) return;
    const target = map.info[which];
    if (await lookUpSheet(target)) address("/pafta/" + map.sheet);
    // As the desk: the list then holds the places of the sheet on show, and no entry is picked.
    map.placeLine = "";
    $("baski-yer").textContent = "";
    await listSheet();
  }

  function zoom(by) {
    map.stretched = true;
    map.w = Math.max(50, Math.min(32767, map.w + by));
    map.h = Math.max(50, Math.min(32767, map.h + by));
    sizePicture();
  }

  async function mosaic() {
    const box = $("mozaik");
    if (!map.info || !map.info.mozaik) return;
    let body;
    try { body = await ask("/api/mozaik/" + encodeURIComponent(map.sheet)); } catch (e) { tell(e.message); return; }
    box.replaceChildren();
    body.paftalar.forEach((n, i) => {
      const b = document.createElement("button");
      b.type = "button";
      b.title = "Tıklayarak Haritayı Görebilirsiniz";
      b.setAttribute("aria-label", n ? n + " numaralı pafta" : "Boş");
      if (n) {
        const img = document.createElement("img");
        img.alt = "";
        img.src = "/resim/" + n + "/kucuk";
        b.appendChild(img);
      }
      b.dataset.sheet = String(n);
      b.dataset.tile = String(i);
      b.addEventListener("click", async () => {
        map.stretched = false;
        sizePicture();
        if (await lookUpSheet(Number(b.dataset.sheet))) address("/pafta/" + map.sheet);
        await listSheet();
        $("cerceve").focus();
      });
      box.appendChild(b);
    });
    box.hidden = false;
    box.querySelector("button").focus();
  }

  function print() {
    if (!map.shown) return;
    $("baski-baslik").textContent = header;
    $("baski-yer").textContent = map.placeLine;
    window.print();
  }

  // ---- the start ----

  async function openAddress() {
    const m = location.pathname.match(/^\/(yer|pafta)\/(-?\d+)$/);
    if (m && m[1] === "yer") {
      try {
        const place = await ask("/api/yer/" + m[2]);
        map.placeLine = place.ad;
        $("baski-yer").textContent = place.ad;
        await openPlace(place.pafta, place.ad, place);
        return;
      } catch (e) {
        tell(e.message);
      }
    } else if (m) {
      map.stretched = false;
      if (await lookUpSheet(Number(m[2]))) { placeMarker(); return; }
      tell(m[2] + " numaralı pafta atlasta yok.");
    }
    map.stretched = true;
    await lookUpSheet(overview);
  }

  async function start() {
    const letters = $("harfler");
    try {
      const atlas = await ask("/api/atlas");
      header = atlas.baslik;
      $("sehir").textContent = "MIRSOLVAN — " + atlas.sehir;
      document.title = atlas.sehir + " Kent Atlası";
      for (const l of atlas.harfler) {
        const b = document.createElement("button");
        b.type = "button";
        b.textContent = l;
        b.setAttribute("aria-label", l + " harfi");
        b.addEventListener("click", () => listLetter(l));
        letters.appendChild(b);
      }
      const all = document.createElement("button");
      all.type = "button";
      all.textContent = "*";
      all.title = "Tüm Kayıtlar";
      all.setAttribute("aria-label", "Tüm Kayıtlar");
      all.addEventListener("click", listAll);
      letters.appendChild(all);
    } catch (e) {
      tell(e.message);
    }
    const box = $("arama");
    box.addEventListener("beforeinput", (ev) => {
      if (ev.inputType !== "insertText" || !ev.data) return;
      const up = upperTyped(ev.data);
      if (up === ev.data) return;
      ev.preventDefault();
      box.setRangeText(up, box.selectionStart, box.selectionEnd, "end");
      box.dispatchEvent(new Event("input", { bubbles: true }));
    });
    $("arama-formu").addEventListener("submit", (ev) => { ev.preventDefault(); search(); });
    $("liste").addEventListener("keydown", listKeys);
    $("yukari").addEventListener("click", () => step("yukari"));
    $("sola").addEventListener("click", () => step("sola"));
    $("saga").addEventListener("click", () => step("saga"));
    $("asagi").addEventListener("click", () => step("asagi"));
    $("buyult").addEventListener("click", () => zoom(50));
    $("kucult").addEventListener("click", () => zoom(-50));
    $("doldur").addEventListener("click", mosaic);
    $("yazdir").addEventListener("click", print);
    $("paftadaki").addEventListener("click", listSheet);
    window.addEventListener("popstate", () => { map.place = null; openAddress(); });
    $("baski-baslik").textContent = header;
    await listAll();
    await openAddress();
  }

  start();
})();

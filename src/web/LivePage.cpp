/*
 * Builds the single HTML page that the live server hands out at "/", with its style and script
 * joined from string pieces. The script fetches the JSON snapshot once, then opens a WebSocket on
 * the same host and redraws the whole page from every snapshot it receives. While the socket is
 * down, it polls the JSON every 3 s and reconnects after a delay of 500 ms plus up to 249 ms of
 * jitter; that base doubles after each failure up to 15000 ms, and it is reset by a successful
 * open or by the tab becoming visible again without a socket. Growing running times are never
 * sent. Each on-course cell keeps its start's wall-clock time, and a 100 ms timer counts it again
 * against the server's clock.
 */
#include "web/LivePage.h"

namespace web {
namespace {

// Kept as pieces below the compilers' literal length limits; joined once.
const char* const kPieces[] = {
    R"HTML(<!DOCTYPE html>
<html lang="de">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Live-Ergebnisse</title>
<link rel="icon" href="data:,">
<style>
*{box-sizing:border-box}
body{margin:0;font-family:system-ui,-apple-system,"Segoe UI",Roboto,Arial,sans-serif;
 font-size:15px;color:#111;background:#f4f4f4}
header{background:#1a3d6d;color:#fff;padding:8px 10px}
h1{font-size:19px;margin:0}
h2{font-size:16px;margin:14px 0 4px}
.sub{font-size:13px;opacity:.9}
#conn{font-size:12px;margin-top:2px}
#conn.ok::before{content:"\25CF ";color:#5f5}
#conn.bad::before{content:"\25CF ";color:#f66}
main{padding:0 6px 20px;max-width:900px;margin:0 auto}
table{width:100%;border-collapse:collapse;background:#fff}
th,td{padding:4px 4px;border-bottom:1px solid #ddd;text-align:left;vertical-align:top}
th{font-size:12px;color:#555;font-weight:600}
td.n,th.n{text-align:right;white-space:nowrap}
td.t{font-variant-numeric:tabular-nums;white-space:nowrap;text-align:right;font-weight:600}
.small{display:block;font-size:12px;color:#555;font-weight:400}
.run{color:#0a5a0a}
.empty{color:#666;font-style:italic;margin:4px 0}
.hidden{display:none}
select{font-size:15px;margin:8px 0 0;max-width:100%}
tr.fresh td{background:#fff6c8}
@media (max-width:420px){body{font-size:14px}th,td{padding:3px 2px}}
</style>
</head>
<body>
<header>
<h1 id="title">Live-Ergebnisse</h1>
<div class="sub"><span id="run"></span> <span id="state"></span></div>
<div id="conn" class="bad">Verbinde …</div>
</header>
<main>
<label id="clsbox" class="hidden">Klasse: <select id="cls"><option value="">Alle Klassen</option></select></label>
<section><h2>Auf der Strecke</h2><table><tbody id="course"></tbody></table>
<p id="course-empty" class="empty">Niemand auf der Strecke.</p></section>
<section><h2>Zuletzt im Ziel</h2><table><tbody id="last"></tbody></table>
<p id="last-empty" class="empty">Noch niemand im Ziel.</p></section>
<section><h2 id="ranked-title">Wertung</h2><table><thead><tr><th class="n">Pl.</th>
<th class="n">Nr.</th><th>Fahrer/Beifahrer</th><th class="n">Zeit</th><th class="n">Abstand</th>
</tr></thead><tbody id="ranked"></tbody></table>
<p id="ranked-empty" class="empty">Noch keine Zeiten.</p></section>
<div id="overall"></div>
<section><h2>Startliste</h2><table><tbody id="start"></tbody></table>
<p id="start-empty" class="empty">Keine Startliste.</p></section>
</main>
<noscript><p>Diese Seite braucht JavaScript.</p></noscript>
)HTML",
    R"HTML(<script>
'use strict';
var shown = null, offset = 0, ws = null, backoff = 500, retry = null, poll = null;
var lastTop = '';
function $(id) { return document.getElementById(id); }
function el(tag, cls, text) {
  var e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}
function td(cls, text, small) {
  var c = el('td', cls, text);
  if (small) c.appendChild(el('span', 'small', small));
  return c;
}
function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }
function two(n) { return (n < 10 ? '0' : '') + n; }
function fmtRun(ms) {
  if (ms < 0) ms = 0;
  var t = Math.floor(ms / 100), d = t % 10, s = Math.floor(t / 10);
  var h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, sec = s % 60;
  return (h > 0 ? h + ':' + two(m) : String(m)) + ':' + two(sec) + ',' + d;
}
function who(r) { return [r.crew, r.car].filter(function (x) { return x; }).join(' · '); }
function wanted(r) { var c = $('cls').value; return !c || r['class'] === c; }
function place(p) { return p === null || p === undefined ? '' : p + '.'; }
function fill(body, rows, empty, make) {
  clear(body);
  var n = 0;
  rows.forEach(function (r) { if (wanted(r)) { body.appendChild(make(r)); n++; } });
  $(empty).classList.toggle('hidden', n > 0);
}
function rankedRow(r, extra) {
  var tr = el('tr');
  tr.appendChild(td('n', place(r.place)));
  tr.appendChild(td('n', r.nr));
  tr.appendChild(td('', r.crew, [r.car, r['class']].filter(function (x) { return x; }).join(' · ')));
  var time = r.status ? r.status : r.time;
  tr.appendChild(td('t', time, r.penalty ? '+' + r.penalty : ''));
  tr.appendChild(td('n', r.gapLeader, r.gapAhead && r.gapAhead !== r.gapLeader ? r.gapAhead : ''));
  if (extra) extra(tr);
  return tr;
}
function classes(d) {
  var sel = $('cls'), keep = sel.value;
  var have = Array.prototype.map.call(sel.options, function (o) { return o.value; }).slice(1);
  var list = d.classes || [];
  if (have.join('\n') !== list.join('\n')) {
    while (sel.options.length > 1) sel.remove(1);
    list.forEach(function (c) { var o = el('option', '', c); o.value = c; sel.appendChild(o); });
    sel.value = list.indexOf(keep) >= 0 ? keep : '';
  }
  $('clsbox').classList.toggle('hidden', list.length < 2);
}
function render(d) {
  document.title = (d.title ? d.title + ' – ' : '') + 'Live-Ergebnisse';
  $('title').textContent = d.title || 'Live-Ergebnisse';
  $('run').textContent = d.run || '';
  $('state').textContent = d.state || '';
  classes(d);
  fill($('course'), d.onCourse || [], 'course-empty', function (r) {
    var tr = el('tr');
    tr.appendChild(td('n', r.nr));
    tr.appendChild(td('', r.crew, [r.car, r['class']].filter(function (x) { return x; }).join(' · ')));
    var c = td('t run', fmtRun(Date.now() - offset - r.startedWallMs));
    c.setAttribute('data-start', String(r.startedWallMs));
    tr.appendChild(c);
    return tr;
  });
  var top = (d.lastFinishers || []).length ? JSON.stringify(d.lastFinishers[0]) : '';
  fill($('last'), d.lastFinishers || [], 'last-empty', function (r) {
    var tr = el('tr');
    tr.appendChild(td('n', r.nr));
    tr.appendChild(td('', r.crew, [r.car, r['class']].filter(function (x) { return x; }).join(' · ')));
    tr.appendChild(td('t', r.time, place(r.place)));
    tr.appendChild(td('n', r.gap));
    return tr;
  });
  if (top && lastTop && top !== lastTop && $('last').firstChild) $('last').firstChild.className = 'fresh';
  lastTop = top;
  $('ranked-title').textContent = d.run ? 'Wertung ' + d.run : 'Wertung';
  fill($('ranked'), d.ranked || [], 'ranked-empty', function (r) { return rankedRow(r); });
  var ov = $('overall');
  clear(ov);
  (d.overall || []).forEach(function (k) {
    if ($('cls').value && k['class'] !== $('cls').value) return;
    var sec = el('section');
    sec.appendChild(el('h2', '', 'Gesamtwertung' + (k['class'] ? ' ' + k['class'] : '')));
    var table = el('table'), head = el('tr');
    ['Pl.', 'Nr.', 'Fahrer/Beifahrer'].concat(d.runNames || [], ['Gesamt'])
      .forEach(function (h, i) { head.appendChild(el('th', i === 2 ? '' : 'n', h)); });
    var thead = el('thead'); thead.appendChild(head); table.appendChild(thead);
    var body = el('tbody');
    (k.rows || []).forEach(function (r) {
      var tr = el('tr');
      tr.appendChild(td('n', place(r.place)));
      tr.appendChild(td('n', r.nr));
      tr.appendChild(td('', r.crew, r.car));
      (r.runs || []).forEach(function (t) { tr.appendChild(td('n', t)); });
      tr.appendChild(td('t', r.status ? r.status : r.total, r.gapLeader));
      body.appendChild(tr);
    });
    table.appendChild(body);
    sec.appendChild(table);
    ov.appendChild(sec);
  });
  fill($('start'), d.startList || [], 'start-empty', function (r) {
    var tr = el('tr');
    tr.appendChild(td('n', r.nr));
    tr.appendChild(td('', r.crew, [r.car, r['class']].filter(function (x) { return x; }).join(' · ')));
    return tr;
  });
}
)HTML",
    R"HTML(function apply(d) {
  if (!d || typeof d.version !== 'number') return;
  offset = Date.now() - d.serverTime;
  shown = d;
  render(d);
}
function tick() {
  var cells = document.querySelectorAll('td[data-start]');
  for (var i = 0; i < cells.length; i++) {
    var start = Number(cells[i].getAttribute('data-start'));
    cells[i].firstChild.nodeValue = fmtRun(Date.now() - offset - start);
  }
}
function load() {
  return fetch('/api/results.json?t=' + Date.now(), {cache: 'no-store'})
    .then(function (r) { return r.ok ? r.json() : null; })
    .then(function (d) { if (d) apply(d); })
    .catch(function () {});
}
function setConn(text, ok) {
  var c = $('conn');
  c.textContent = text;
  c.className = ok ? 'ok' : 'bad';
}
function startPolling() { if (!poll) poll = setInterval(load, 3000); }
function stopPolling() { if (poll) { clearInterval(poll); poll = null; } }
function connect() {
  if (retry) { clearTimeout(retry); retry = null; }
  if (ws && ws.readyState <= 1) return;
  var url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/live';
  var sock;
  try { sock = new WebSocket(url); } catch (e) { later(); return; }
  ws = sock;
  sock.onopen = function () { backoff = 500; stopPolling(); setConn('Live – verbunden', true); };
  sock.onmessage = function (ev) {
    try { apply(JSON.parse(ev.data)); } catch (e) {}
  };
  sock.onclose = function () { if (ws === sock) { ws = null; later(); } };
  sock.onerror = function () { try { sock.close(); } catch (e) {} };
}
function later() {
  startPolling();
  var wait = backoff + Math.floor(Math.random() * 250);
  backoff = Math.min(backoff * 2, 15000);
  setConn('Verbindung unterbrochen – neuer Versuch in ' + Math.ceil(wait / 1000) + ' s', false);
  retry = setTimeout(connect, wait);
}
document.addEventListener('visibilitychange', function () {
  if (document.visibilityState !== 'visible') return;
  load();
  if (!ws) { backoff = 500; connect(); }
});
$('cls').addEventListener('change', function () { if (shown) render(shown); });
setInterval(tick, 100);
load();
connect();
</script>
</body>
</html>
)HTML",
};

} // namespace

// The page corrects the browser's clock against the server's. Each snapshot sets offset to the
// browser time minus serverTime, so a running time is browser now minus offset minus
// startedWallMs, shown in tenths and cut off, not rounded. For example, 83456 ms shows as 1:23,4,
// 3725000 ms as 1:02:05,0, and a negative value as 0:00,0. The class selector appears only with
// two or more classes, and its options are rebuilt only when the list changes, keeping the choice
// if it still exists.
QByteArray LivePageHtml() {
    // A function-local static is initialised only once, even when the first calls come from
    // several threads at the same time, so the pieces are joined a single time for the life of the
    // process.
    static const QByteArray page = [] {
        QByteArray all;
        // Joined in array order, each piece up to its terminating null. The first holds the head
        // and markup, and the script continues across the other two, so reordering them would
        // break the page.
        for (const char* piece : kPieces) {
            all += piece;
        }
        // Every request then gets the same bytes, so the Content-Length sent for HEAD matches what
        // GET would send.
        return all;
    }();
    // QByteArray shares its data implicitly, so returning the static hands out a reference-counted
    // handle rather than a fresh copy of the page.
    return page;
}

} // namespace web

// The script of sonda-scan's damage map page. Progressive: every section
// works alone, and one that fails leaves the others and the page's markup
// as they are.
//
// It reads, besides the markup, the words of the page's head (the JSON of
// script#sonda-words), the rows of each findings table and the data of
// each section (the JSON of the data-json attribute of its .sonda-data):
//
//   words: { codes: [[name, severity], ...] by code number,
//            severities: [word, ...] by severity, from the least,
//            statuses: [[word, letter], ...] of the MFN strip in order,
//            mixed: the letter of a slice of several statuses,
//            damaged, unused: the statuses of damaged MFNs and of MFNs
//              without a record, by number }
//   data:  { mfns, blocks, bpr (blocks a cell), cols,
//            cells: 7 numbers a cell (worst severity or -1, its code,
//              findings, MFNs, damaged MFNs, first and last MFN),
//            strip: a letter and a length for each stretch, a slice's
//              counts of each status after a colon ("a10x2m13:4,0,9,0,0"),
//            codes: [[code, count, listed], ...] of the codes found,
//            findings: [[order, code, MFN, block, offset, message], ...]
//              listed after the rows of the table's markup }
//
// The classes it shares with the stylesheet and the markup: k0 to k3 for no
// finding and each severity, "m" and its letter for each status, "v-" and
// its name for each verdict. What works only with the script is in the
// markup hidden (the script shows it) and what says how the page reads
// without it is of class "no-script" (the script takes it away).
(function () {
  "use strict";
  var WORDS = JSON.parse(document.getElementById("sonda-words").textContent);
  var CODES = WORDS.codes, SEVERITY = WORDS.severities;
  var STATUS = WORDS.statuses.map(function (s) { return s[0]; });
  var LETTERS = WORDS.statuses.map(function (s) { return s[1]; }).join("") + WORDS.mixed;
  var MIXED = WORDS.statuses.length, DAMAGED = WORDS.damaged, UNUSED = WORDS.unused;
  var CELL = 7;  // numbers per cell in the data
  var SHOWN_IN_INFO = 8;
  var PAGE_ROWS = 200;  // rows of the table made at a time
  var CODE_NUMBER = {};
  CODES.forEach(function (c, k) { CODE_NUMBER[c[0]] = k; });
  // Cells a fingertip can take, where the screen is narrow or the pointer
  // coarse: 24 pixels and a pixel between them.
  var TOUCH = window.matchMedia("(max-width: 40rem), (pointer: coarse)");

  // Thousands grouped as the page's markup has them (toLocaleString makes a
  // formatter on every call: too slow for thousands of cells).
  function fmt(n) { return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ","); }
  function num(text) {
    var v = parseInt(text.replace(/,/g, ""), 10);
    return isNaN(v) ? 0 : v;
  }
  function counted(n, one, many) { return fmt(n) + " " + (n === 1 ? one : many); }
  function capital(text) { return text.charAt(0).toUpperCase() + text.slice(1); }
  function make(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text != null) e.textContent = text;
    return e;
  }
  function button(text, onClick) {
    var b = make("button", null, text);
    b.type = "button";
    b.addEventListener("click", onClick);
    return b;
  }

  // The findings the table lists: the rows of its markup, read back from
  // their cells (#, severity, code, MFN, block, offset, message), then the
  // data's [order, code, MFN, block, offset, message], whose `tr` is made
  // when the row is first shown.
  function readRows(section, data) {
    var rows = [], table = section.querySelector("table.findings");
    var trs = table ? table.tBodies[0].rows : [];
    for (var i = 0; i < trs.length; i++) {
      var td = trs[i].cells;
      rows.push({ n: num(td[0].textContent), code: CODE_NUMBER[td[2].textContent],
                  mfn: num(td[3].textContent), block: num(td[4].textContent),
                  offset: num(td[5].textContent), message: td[6].textContent, cell: -1,
                  tr: trs[i] });
    }
    data.findings.forEach(function (f) {
      rows.push({ n: f[0], code: f[1], mfn: f[2], block: f[3], offset: f[4], message: f[5],
                  cell: -1, tr: null });
    });
    return rows;
  }
  // Shows what the markup keeps hidden for the script, with its words.
  function reveal(e, text) {
    if (!e) return;
    if (text != null) e.textContent = text;
    e.hidden = false;
  }

  function rowElement(r) {
    var tr = document.createElement("tr"), severity = CODES[r.code][1];
    var texts = [fmt(r.n), null, CODES[r.code][0], r.mfn ? fmt(r.mfn) : "\u2014", fmt(r.block),
                 fmt(r.offset), r.message];
    for (var k = 0; k < texts.length; k++) {
      var td = document.createElement("td");
      if (k === 1) td.appendChild(make("span", "sev k" + (severity + 1), SEVERITY[severity]));
      else td.textContent = texts[k];
      tr.appendChild(td);
    }
    return tr;
  }

  function findingLine(r) {
    return CODES[r.code][0] + (r.mfn ? " at MFN " + fmt(r.mfn) : "") + ", block " +
        fmt(r.block) + ", offset " + fmt(r.offset) + ": " + r.message;
  }

  // The map ------------------------------------------------------------------

  function cellOf(data, i) {
    var v = data.cells, k = i * CELL;
    var first = i * data.bpr + 1;
    return { index: i, worst: v[k], code: v[k + 1], findings: v[k + 2], mfns: v[k + 3],
             damaged: v[k + 4], firstMfn: v[k + 5], lastMfn: v[k + 6], firstBlock: first,
             lastBlock: Math.min(data.blocks, first + data.bpr - 1) };
  }
  function blocksText(c) {
    return c.firstBlock === c.lastBlock ? "block " + fmt(c.firstBlock)
        : "blocks " + fmt(c.firstBlock) + " to " + fmt(c.lastBlock);
  }
  function worstText(c) {
    return c.worst < 0 ? "no finding" : SEVERITY[c.worst] + ", " + CODES[c.code][0];
  }
  function mfnsText(c) {
    var t;
    if (c.mfns === 0) return "no MFN starts here";
    if (c.mfns === 1) t = "MFN " + fmt(c.firstMfn) + " starts here";
    else if (c.lastMfn - c.firstMfn + 1 === c.mfns) {
      t = "MFNs " + fmt(c.firstMfn) + " to " + fmt(c.lastMfn) + " start here";
    } else {
      t = counted(c.mfns, "MFN", "MFNs") + " from " + fmt(c.firstMfn) + " to " +
          fmt(c.lastMfn) + " start here";
    }
    if (c.damaged > 0) t += ", " + fmt(c.damaged) + " of them damaged";
    return t;
  }
  function cellLabel(c) {
    return capital(blocksText(c)) + ": " + worstText(c) +
        (c.findings ? ", " + counted(c.findings, "finding", "findings") : "") + "; " +
        mfnsText(c);
  }

  function showCell(base, i) {
    var c = cellOf(base.data, i), info = base.cellInfo;
    info.textContent = "";
    var head = make("p");
    head.appendChild(make("strong", null, "Cell " + fmt(i + 1) + " of " + fmt(base.cellCount)));
    head.appendChild(document.createTextNode(": " + blocksText(c) + " (bytes " +
        fmt((c.firstBlock - 1) * 512) + " to " + fmt(c.lastBlock * 512 - 1) + ")"));
    info.appendChild(head);
    info.appendChild(make("p", null, "Worst finding: " + worstText(c) +
        (c.findings ? "; " + counted(c.findings, "finding names", "findings name") +
                      " a block here" : "") + "."));
    info.appendChild(make("p", null, capital(mfnsText(c)) + "."));
    var listed = base.byCell[i];
    if (!listed.length) {
      if (c.findings) info.appendChild(make("p", null, "None of them is listed on this page."));
      return;
    }
    var ul = make("ul");
    listed.slice(0, SHOWN_IN_INFO).forEach(function (r) {
      ul.appendChild(make("li", null, findingLine(r)));
    });
    info.appendChild(ul);
    var p = make("p");
    var rest = c.findings - Math.min(listed.length, SHOWN_IN_INFO);
    if (rest > 0) {
      var inTable = listed.length - Math.min(listed.length, SHOWN_IN_INFO);
      p.appendChild(document.createTextNode("And " + fmt(rest) + " more" +
          (inTable < rest ? " (" + fmt(inTable) + " of them listed in the table). "
                          : ", in the table. ")));
    }
    if (base.table) {
      p.appendChild(button("Show this cell's findings in the table", function () {
        base.table.filterCell(i);
      }));
    }
    info.appendChild(p);
  }

  function fillMapWords(base) {
    var list = base.section.querySelector(".map-words ul");
    if (!list || list.childNodes.length) return;
    var any = false;
    for (var i = 0; i < base.cellCount; i++) {
      var c = cellOf(base.data, i);
      if (c.worst < 0) continue;
      any = true;
      list.appendChild(make("li", null, cellLabel(c)));
    }
    if (!any) list.appendChild(make("li", null, "No cell holds a finding."));
  }

  function setUpMap(base) {
    var grid = base.section.querySelector(".map");
    if (!grid) return;
    var cells = Array.prototype.slice.call(grid.getElementsByTagName("i"));
    var data = base.data, cols = data.cols, n = cells.length, current = 0, seen = null;
    base.cellCount = n;
    base.cellInfo = document.getElementById(grid.getAttribute("aria-describedby"));
    reveal(base.cellInfo, (TOUCH.matches ? "Tap a cell" : "Point at a cell, or go to it with " +
        "the Tab and arrow keys,") + " to see its blocks, the MFNs that start in it and their " +
        "findings.");
    for (var i = 0; i < n; i++) {
      var c = cellOf(data, i), e = cells[i];
      e.setAttribute("role", "gridcell");
      e.tabIndex = i === 0 ? 0 : -1;
      e.setAttribute("aria-label", cellLabel(c));
      e.setAttribute("data-i", i);
      if (c.worst >= 0) e.setAttribute("data-worst", CODES[c.code][0]);
    }
    function indexOf(target) {
      return target && target.tagName === "I" && target.hasAttribute("data-i")
          ? +target.getAttribute("data-i") : -1;
    }
    function see(i) {
      if (seen) seen.classList.remove("seen");
      seen = cells[i];
      seen.classList.add("seen");
      showCell(base, i);
    }
    function go(i, focus) {
      cells[current].tabIndex = -1;
      current = i;
      cells[i].tabIndex = 0;
      if (focus) cells[i].focus();
      see(i);
    }
    // As many columns as cells of their least width fit, up to the page's
    // own: 11 pixels for a mouse, 24 for a finger (a phone gets fewer and
    // longer rows of larger cells).
    function layOut() {
      // From the window's width, which needs no layout to be read: the map
      // is as wide as the page's column.
      var width = Math.min(window.innerWidth, 76 * 16) - 32, touch = TOUCH.matches;
      var want = Math.min(data.cols, Math.max(touch ? 1 : 8, Math.floor((width + 1) /
                                                                        (touch ? 25 : 12))));
      grid.classList.toggle("touch", touch);
      if (want === cols || width <= 0) return;
      var focused = document.activeElement;
      cols = want;
      grid.style.setProperty("--cols", cols);
      var fragment = document.createDocumentFragment(), row = null;
      for (var i = 0; i < n; i++) {
        if (i % cols === 0) {
          row = make("div");
          row.setAttribute("role", "row");
          fragment.appendChild(row);
        }
        row.appendChild(cells[i]);
      }
      grid.textContent = "";
      grid.appendChild(fragment);
      if (focused && focused.parentNode && focused.parentNode.parentNode === grid) focused.focus();
    }
    layOut();
    var pending = false;
    window.addEventListener("resize", function () {
      if (pending) return;
      pending = true;
      requestAnimationFrame(function () { pending = false; layOut(); });
    });
    grid.addEventListener("focusin", function (e) {
      var i = indexOf(e.target);
      if (i >= 0) go(i, false);
    });
    grid.addEventListener("pointerover", function (e) {
      var i = indexOf(e.target);
      if (i >= 0) see(i);
    });
    grid.addEventListener("click", function (e) {
      var i = indexOf(e.target);
      if (i >= 0) go(i, true);
    });
    grid.addEventListener("keydown", function (e) {
      var i = current, row = Math.floor(i / cols);
      switch (e.key) {
        case "ArrowRight": i += 1; break;
        case "ArrowLeft": i -= 1; break;
        case "ArrowDown": i += cols; break;
        case "ArrowUp": i -= cols; break;
        case "Home": i = e.ctrlKey ? 0 : row * cols; break;
        case "End": i = e.ctrlKey ? n - 1 : Math.min(n - 1, row * cols + cols - 1); break;
        case "PageDown": i = Math.min(n - 1, i + cols * 8); break;
        case "PageUp": i = Math.max(0, i - cols * 8); break;
        case "Enter":
          if (base.table && base.byCell[current].length) base.table.filterCell(current);
          e.preventDefault();
          return;
        default: return;
      }
      e.preventDefault();
      if (i >= 0 && i < n) go(i, true);
    });
    var words = base.section.querySelector(".map-words");
    if (words) {
      reveal(words);
      words.addEventListener("toggle", function () { fillMapWords(base); });
      if (words.open) fillMapWords(base);
    }
  }

  // The strip ----------------------------------------------------------------

  function parseStrip(code) {
    var segments = [], re = /([a-z])(\d+)(?::([\d,]+))?/g, m, first = 1;
    while ((m = re.exec(code))) {
      var s = { first: first, length: +m[2], status: LETTERS.indexOf(m[1]), counts: null };
      if (s.status === MIXED) s.counts = m[3].split(",").map(Number);
      segments.push(s);
      first += s.length;
    }
    return segments;
  }
  function segmentText(s) {
    var range = s.length === 1 ? "MFN " + fmt(s.first)
        : "MFN " + fmt(s.first) + " to " + fmt(s.first + s.length - 1);
    if (s.status < MIXED) return range + ": " + STATUS[s.status];
    var parts = [];
    s.counts.forEach(function (n, k) { if (n) parts.push(fmt(n) + " " + STATUS[k]); });
    return range + ": " + parts.join(", ");
  }
  function segmentAt(segments, mfn) {
    var lo = 0, hi = segments.length - 1;
    while (lo < hi) {
      var mid = (lo + hi + 1) >> 1;
      if (segments[mid].first <= mfn) lo = mid; else hi = mid - 1;
    }
    return lo;
  }

  // Each status in the colour the stylesheet gives its swatch in a strip's
  // legend: the same in every section, so read once (reading a style
  // between the sections' changes would lay out the page anew each time).
  var STRIP_COLOURS = null;
  function stripColours(section) {
    if (!STRIP_COLOURS) {
      STRIP_COLOURS = WORDS.statuses.map(function (s) {
        var swatch = section.querySelector(".sw.m" + s[1]);
        return swatch ? getComputedStyle(swatch).backgroundColor : "transparent";
      });
    }
    return STRIP_COLOURS;
  }

  function setUpStrip(base) {
    var wrap = base.section.querySelector(".strip");
    if (!wrap || !base.data.mfns) return;
    var canvas = wrap.querySelector("canvas"), info = wrap.nextElementSibling;
    reveal(wrap);
    reveal(info, (TOUCH.matches ? "Tap the strip" : "Point at the strip, or move along it with " +
        "the arrow keys,") + " to see the status of each stretch of MFNs.");
    var total = base.data.mfns, segments = parseStrip(base.data.strip), current = -1;
    var colours = stripColours(base.section);
    function hatch(ctx) {
      var tile = document.createElement("canvas");
      tile.width = tile.height = 6;
      var t = tile.getContext("2d");
      t.fillStyle = colours[DAMAGED];
      t.fillRect(0, 0, 6, 6);
      t.strokeStyle = "rgba(0,0,0,0.5)";
      t.beginPath();
      t.moveTo(0, 6); t.lineTo(6, 0);
      t.stroke();
      return ctx.createPattern(tile, "repeat");
    }
    function draw(known) {
      var w = known || canvas.clientWidth, h = 32, r = window.devicePixelRatio || 1;
      if (!w) return;
      canvas.width = Math.round(w * r);
      canvas.height = Math.round(h * r);
      var ctx = canvas.getContext("2d"), fills = colours.slice(), scale = w / total;
      fills[DAMAGED] = hatch(ctx);
      ctx.setTransform(r, 0, 0, r, 0, 0);
      ctx.fillStyle = colours[UNUSED];
      ctx.fillRect(0, 0, w, h);
      segments.forEach(function (s) {
        var x = (s.first - 1) * scale, width = s.length * scale;
        if (s.status < MIXED) {
          ctx.fillStyle = fills[s.status];
          ctx.fillRect(x, 0, width, h);
          return;
        }
        var y = 0;
        s.counts.forEach(function (n, k) {
          if (!n) return;
          ctx.fillStyle = fills[k];
          ctx.fillRect(x, y, width, n / s.length * h);
          y += n / s.length * h;
        });
      });
      // A stretch of damaged MFNs narrower than a pixel would fade into its
      // neighbours: it is drawn again a pixel wide, so that one damaged MFN
      // among a million still shows.
      ctx.fillStyle = colours[DAMAGED];
      segments.forEach(function (s) {
        var damaged = s.status === DAMAGED || (s.status === MIXED && s.counts[DAMAGED] > 0);
        if (damaged && s.length * scale < 1) ctx.fillRect((s.first - 1) * scale, 0, 1, h);
      });
      if (current >= 0) {
        var s = segments[current], x = (s.first - 1) * scale;
        ctx.strokeStyle = "#000";
        ctx.lineWidth = 2;
        ctx.strokeRect(Math.max(1, x), 1, Math.max(2, s.length * scale), h - 2);
      }
    }
    function pick(i) {
      current = Math.max(0, Math.min(segments.length - 1, i));
      var s = segments[current], text = segmentText(s);
      wrap.setAttribute("aria-valuenow", s.first);
      wrap.setAttribute("aria-valuetext", text);
      info.textContent = "";
      info.appendChild(make("p", null, text + "."));
      var last = s.first + s.length - 1, found = base.rows.filter(function (r) {
        return r.mfn >= s.first && r.mfn <= last;
      });
      if (found.length) {
        var ul = make("ul");
        found.slice(0, SHOWN_IN_INFO).forEach(function (r) {
          ul.appendChild(make("li", null, findingLine(r)));
        });
        info.appendChild(ul);
        if (found.length > SHOWN_IN_INFO) {
          info.appendChild(make("p", null, "And " + fmt(found.length - SHOWN_IN_INFO) +
              " more listed in the table."));
        }
      }
      draw();
    }
    function mfnAt(e) {
      var rect = canvas.getBoundingClientRect();
      var f = (e.clientX - rect.left) / rect.width;
      return Math.max(1, Math.min(total, Math.floor(f * total) + 1));
    }
    wrap.addEventListener("pointermove", function (e) {
      pick(segmentAt(segments, mfnAt(e)));
    });
    wrap.addEventListener("click", function (e) {
      wrap.focus();
      pick(segmentAt(segments, mfnAt(e)));
    });
    wrap.addEventListener("keydown", function (e) {
      var i = current < 0 ? 0 : current, page = Math.max(1, Math.round(segments.length / 20));
      switch (e.key) {
        case "ArrowRight": case "ArrowUp": i += current < 0 ? 0 : 1; break;
        case "ArrowLeft": case "ArrowDown": i -= 1; break;
        case "Home": i = 0; break;
        case "End": i = segments.length - 1; break;
        case "PageUp": i += page; break;
        case "PageDown": i -= page; break;
        default: return;
      }
      e.preventDefault();
      pick(i);
    });
    var words = base.section.querySelector(".strip-words");
    function fillWords() {
      var list = words.querySelector("ol");
      if (list.childNodes.length) return;
      segments.forEach(function (s) { list.appendChild(make("li", null, segmentText(s))); });
    }
    if (words) {
      reveal(words);
      words.addEventListener("toggle", fillWords);
      if (words.open) fillWords();
    }
    return { width: function () { return canvas.clientWidth; }, draw: draw };
  }

  // The findings table -------------------------------------------------------

  function setUpTable(base) {
    var table = base.section.querySelector("table.findings");
    if (!table) return null;
    var rows = base.rows, order = rows, tbody = table.tBodies[0], heads = table.tHead.rows[0].cells;
    var keys = [
      function (r) { return r.n; },
      function (r) { return -CODES[r.code][1]; },
      function (r) { return CODES[r.code][0]; },
      function (r) { return r.mfn; },
      function (r) { return r.block * 512 + r.offset; },
      function (r) { return r.offset; },
      function (r) { return r.message; }
    ];
    var state = { column: 0, direction: 1, code: -1, cell: -1, shown: PAGE_ROWS };
    var shown = make("span", "shown");
    shown.setAttribute("aria-live", "polite");
    var chip = make("span", "cell-filter");
    chip.hidden = true;
    var more = button("", function () { state.shown += PAGE_ROWS; render(); });

    function matches(r) {
      return (state.code < 0 || r.code === state.code) && (state.cell < 0 || r.cell === state.cell);
    }
    // The rows that match, as many as are asked for, in the order chosen.
    function render() {
      var list = order.filter(matches), count = Math.min(list.length, state.shown);
      var fragment = document.createDocumentFragment();
      for (var i = 0; i < count; i++) {
        if (!list[i].tr) list[i].tr = rowElement(list[i]);
        fragment.appendChild(list[i].tr);
      }
      tbody.textContent = "";
      tbody.appendChild(fragment);
      shown.textContent = (count === list.length ? counted(count, "row", "rows")
          : fmt(count) + " of " + counted(list.length, "row", "rows")) +
          (list.length < rows.length ? " (of " + fmt(rows.length) + " listed)" : "");
      var rest = list.length - count;
      more.hidden = rest <= 0;
      more.textContent = "Show " + fmt(Math.min(rest, PAGE_ROWS)) + " more";
    }
    function sortBy(k) {
      state.direction = state.column === k ? -state.direction : 1;
      state.column = k;
      var key = keys[k], dir = state.direction;
      order = rows.slice().sort(function (a, b) {
        var x = key(a), y = key(b);
        var c = x < y ? -1 : x > y ? 1 : 0;
        return c * dir || a.n - b.n;
      });
      for (var h = 0; h < heads.length; h++) heads[h].removeAttribute("aria-sort");
      heads[k].setAttribute("aria-sort", dir > 0 ? "ascending" : "descending");
      render();
    }
    for (var k = 0; k < heads.length; k++) {
      (function (k) {
        var b = button(heads[k].textContent, function () { sortBy(k); });
        b.setAttribute("aria-label", "Sort by " + (k === 0 ? "order found" : heads[k].textContent));
        heads[k].textContent = "";
        heads[k].appendChild(b);
      })(k);
    }
    heads[0].setAttribute("aria-sort", "ascending");

    var box = base.section.querySelector(".filters");
    var label = make("label", null, "Code ");
    var select = make("select");
    var all = make("option", null, "all codes");
    all.value = "-1";
    select.appendChild(all);
    base.data.codes.forEach(function (entry) {
      var o = make("option", null, CODES[entry[0]][0] + " (" + fmt(entry[2]) +
          (entry[2] < entry[1] ? " listed of " + fmt(entry[1]) : "") + ")");
      o.value = String(entry[0]);
      select.appendChild(o);
    });
    select.addEventListener("change", function () {
      state.code = +select.value;
      state.shown = PAGE_ROWS;
      render();
    });
    label.appendChild(select);
    box.appendChild(label);
    box.appendChild(chip);
    box.appendChild(shown);
    table.parentNode.parentNode.insertBefore(more, table.parentNode.nextSibling);
    render();

    return {
      filterCell: function (i) {
        state.cell = i;
        state.shown = PAGE_ROWS;
        var c = cellOf(base.data, i);
        chip.textContent = "Cell " + fmt(i + 1) + " (" + blocksText(c) + ") ";
        chip.appendChild(button("Show every cell", function () {
          state.cell = -1;
          chip.hidden = true;
          render();
        }));
        chip.hidden = false;
        render();
        // To the table, which may be far below the map on a narrow screen.
        box.scrollIntoView({ block: "start" });
      }
    };
  }

  function setUpBase(section) {
    var holder = section.querySelector(".sonda-data");
    if (!holder) return;
    var data = JSON.parse(holder.getAttribute("data-json"));
    var base = { section: section, data: data, rows: readRows(section, data), byCell: [],
                 table: null, cellCount: data.cells.length / CELL, cellInfo: null };
    for (var i = 0; i < base.cellCount; i++) base.byCell.push([]);
    base.rows.forEach(function (r) {
      if (r.block >= 1 && r.block <= data.blocks) {
        r.cell = Math.floor((r.block - 1) / data.bpr);
        base.byCell[r.cell].push(r);
      }
    });
    base.table = setUpTable(base);
    setUpMap(base);
    return setUpStrip(base);
  }

  // The filter by verdict ----------------------------------------------------

  // Buttons that show the bases of one verdict (or all): the list's items,
  // the sections and the table of clean bases carry their verdict, and the
  // stylesheet hides those of the others.
  function setUpVerdictFilter() {
    var box = document.querySelector(".verdict-filter");
    if (!box) return;
    // "3 damaged", "1 with warnings", ...: each verdict the run has.
    var counts = document.querySelectorAll(".totals [data-bases]"), buttons = [];
    var clean = document.getElementById("clean");
    function show(verdict, pressed) {
      if (verdict) document.body.setAttribute("data-show", verdict);
      else document.body.removeAttribute("data-show");
      if (verdict === "clean" && clean) clean.open = true;
      buttons.forEach(function (b) { b.setAttribute("aria-pressed", String(b === pressed)); });
      document.dispatchEvent(new Event("sonda-filter"));
    }
    function add(verdict, text) {
      var b = button(text, function () { show(verdict, b); });
      b.setAttribute("aria-pressed", String(!verdict));
      buttons.push(b);
      box.appendChild(b);
    }
    box.appendChild(make("span", null, "Show: "));
    add("", "all");
    for (var i = 0; i < counts.length; i++) {
      var n = num(counts[i].textContent);
      if (n > 0) add(counts[i].getAttribute("data-bases"), counts[i].textContent);
    }
    reveal(box);
  }

  var withoutScript = document.querySelectorAll(".no-script");
  for (var w = 0; w < withoutScript.length; w++) withoutScript[w].remove();
  var sections = document.querySelectorAll("section.base"), draws = [];
  for (var s = 0; s < sections.length; s++) {
    try {
      var strip = setUpBase(sections[s]);
      if (strip) draws.push(strip);
    } catch (error) {
      console.error("sonda-scan page: section " + (s + 1) + ": " + error);
    }
  }
  try {
    setUpVerdictFilter();
  } catch (error) {
    console.error("sonda-scan page: the filter by verdict: " + error);
  }
  // Every strip is as wide as the page's column: one is measured (one
  // layout for all) and all are drawn at that width, at the first frame
  // and when the window or the filter changes.
  function drawStrips() {
    var width = 0;
    for (var i = 0; i < draws.length && !width; i++) width = draws[i].width();
    if (width) draws.forEach(function (d) { d.draw(width); });
  }
  var pending = false;
  function drawStripsSoon() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(function () { pending = false; drawStrips(); });
  }
  window.addEventListener("resize", drawStripsSoon);
  document.addEventListener("sonda-filter", drawStripsSoon);
  // Then the page is ready: the time, in milliseconds from the start of its
  // load, is what the benchmark reads.
  requestAnimationFrame(function () {
    drawStrips();
    document.documentElement.setAttribute("data-ready", String(Math.round(performance.now())));
  });
})();

// panel.js: the configuration dialog's settings as a panel, built from the
// library's settings table; the record kept in localStorage, exported and
// imported as the 56-byte Corvelle.ini. A record is shown and used as the
// plug-in reads it (any value in any field); the values its dialog cannot
// show (outside the dialog's ranges) are named.
import { RECORD_SIZE } from './engine.js';

const kStoreKey = 'corvelle.record';
// Settings that only say how the picture starts (the next start: a reload).
const kAtStart = { tunnel: 'key 7 or Look ▸ Tunnel switches it now', clouds: 'key 8 or Look ▸ Clouds switches it now' };

// Bytes as base64 and back (localStorage holds text).
const toBase64 = (bytes) => btoa(String.fromCharCode(...bytes));
const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

export class Panel {
  constructor(root, table, say, clear) {
    this.root = root;
    this.table = table;
    this.say = say;
    this.clear = clear;
    this.vis = null;
    this.inputs = new Map(); // setting -> input
    this.build();
  }

  // The record kept from the last visit, or null (the defaults).
  storedRecord() {
    const text = localStorage.getItem(kStoreKey);
    if (!text) return null;
    try {
      const bytes = fromBase64(text);
      if (bytes.length === RECORD_SIZE) return bytes;
    } catch (e) {
      // a damaged entry: the defaults
    }
    this.say('The stored settings were damaged: the defaults are used.', 'note', 'record');
    return null;
  }

  // One row's input, by the setting's kind.
  input(row) {
    let input;
    if (row.kind === 'choice') {
      input = document.createElement('select');
      row.choices.forEach((name, i) => input.add(new Option(name, String(row.minimum + i))));
    } else if (row.kind === 'flag') {
      input = document.createElement('input');
      input.type = 'checkbox';
      input.className = 'flag';
    } else {
      input = document.createElement('input');
      input.type = 'number';
      input.min = row.minimum;
      input.max = row.maximum;
    }
    input.id = `setting-${row.name}`;
    input.dataset.setting = row.name;
    input.addEventListener('change', () => this.changed(row, input));
    return input;
  }

  // One row per setting; the plug-in's own window's apart, folded (kept in the record).
  build() {
    const windowRows = document.createElement('details');
    const summary = document.createElement('summary');
    summary.textContent = "The plug-in's window (kept in the record)";
    windowRows.append(summary);
    const windowGrid = document.createElement('div');
    windowGrid.className = 'grid';
    windowRows.append(windowGrid);
    for (const row of this.table) {
      const label = document.createElement('label');
      label.textContent = row.description;
      if (kAtStart[row.name]) {
        const later = document.createElement('span');
        later.className = 'later';
        later.textContent = `from the next start (a reload); ${kAtStart[row.name]}`;
        label.append(later);
      }
      const input = this.input(row);
      label.htmlFor = input.id;
      (row.window ? windowGrid : this.root).append(label, input);
      this.inputs.set(row.setting, input);
    }
    this.root.append(windowRows);
  }

  // Shows the instance's values and keeps its record.
  bind(vis) {
    this.vis = vis;
    this.refresh();
    this.tellOdd('The stored settings hold');
    document.getElementById('defaults').addEventListener('click', () => {
      for (const row of this.table) if (!row.window) vis.set(row.setting, row.defaultValue);
      this.refresh();
      this.store();
      this.tellOdd('The settings still hold');
    });
    document.getElementById('export').addEventListener('click', () => this.exportRecord());
    document.getElementById('import-button').addEventListener('click', () => document.getElementById('import').click());
    document.getElementById('import').addEventListener('change', async (e) => {
      if (!e.target.files.length) return;
      await this.importRecord(new Uint8Array(await e.target.files[0].arrayBuffer()));
      e.target.value = '';
    });
    // Keys change settings too (spins, amplitude): the panel follows.
    setInterval(() => this.refresh(true), 500);
  }

  // The inputs from the instance's values; `quiet` leaves a focused input
  // alone. A value the dialog cannot show stands as it is: a list gets an
  // entry for it, a box is ticked for any value but 0 (as the dialog ticks it).
  refresh(quiet = false) {
    for (const row of this.table) {
      const input = this.inputs.get(row.setting);
      if (quiet && document.activeElement === input) continue;
      const value = this.vis.get(row.setting);
      if (row.kind === 'flag') {
        input.checked = value !== 0;
      } else if (row.kind === 'choice') {
        for (const o of [...input.options]) if (o.dataset.odd) o.remove();
        if (value < row.minimum || value > row.maximum) {
          const odd = new Option(`${value}: none of these`, String(value));
          odd.dataset.odd = '1';
          input.add(odd);
        }
        input.value = String(value);
      } else {
        input.value = String(value);
      }
      input.classList.toggle('odd', this.isOdd(row, value));
    }
    if (quiet) this.store();
  }

  // True when the dialog could not show `value` as it stands.
  isOdd(row, value) {
    if (row.kind === 'flag') return false;
    return value < row.minimum || value > row.maximum;
  }

  // Names the values of the record the dialog cannot show, after `what`.
  tellOdd(what) {
    const odd = this.table.filter((row) => this.isOdd(row, this.vis.get(row.setting)))
      .map((row) => `${row.description} ${this.vis.get(row.setting)} (the dialog takes ${row.minimum} to ${row.maximum})`);
    if (odd.length === 0) {
      this.clear('record');
      return;
    }
    this.say(`${what} values the plug-in's dialog cannot show: ${odd.join('; ')}. The picture uses them as the plug-in reads them.`, 'note', 'record');
  }

  changed(row, input) {
    const value = row.kind === 'flag' ? (input.checked ? 1 : 0) : Number(input.value);
    try {
      this.vis.set(row.setting, value);
      this.clear(`setting-${row.name}`);
    } catch (e) {
      this.say(`${row.description}: ${e.message}`, 'error', `setting-${row.name}`);
    }
    this.refresh();
    this.store();
    if (!this.table.some((r) => this.isOdd(r, this.vis.get(r.setting)))) this.clear('record');
  }

  store() {
    try {
      localStorage.setItem(kStoreKey, toBase64(this.vis.readRecord()));
    } catch (e) {
      // storage refused (a private window): the settings last this visit
    }
  }

  exportRecord() {
    const blob = new Blob([this.vis.readRecord()], { type: 'application/octet-stream' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'Corvelle.ini';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // Takes a Corvelle.ini's bytes as they stand (as the plug-in reads its
  // file); a file of another size is refused and changes nothing.
  async importRecord(bytes) {
    try {
      this.vis.writeRecord(bytes);
    } catch (e) {
      this.say(`That is no Corvelle.ini: ${e.message}`, 'error', 'record');
      return false;
    }
    this.clear('record');
    this.refresh();
    this.store();
    this.tellOdd('This Corvelle.ini holds');
    return true;
  }
}

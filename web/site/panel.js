// panel.js: the configuration dialog's settings as a panel, built from the
// library's settings table; the record kept in localStorage, exported and
// imported as the 56-byte Corvelle.ini.
import { RECORD_SIZE } from './engine.js';

const kStoreKey = 'corvelle.record';
// Settings the plug-in's own window uses: kept in the record, shown apart.
const kWindowOnly = /^(show-key-help|always-on-top|full-screen-|window-)/;

// Bytes as base64 and back (localStorage holds text).
const toBase64 = (bytes) => btoa(String.fromCharCode(...bytes));
const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

export class Panel {
  constructor(root, table, say) {
    this.root = root;
    this.table = table;
    this.say = say;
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
    this.say('The stored settings were damaged: the defaults are used.', 'note');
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
      const input = this.input(row);
      label.htmlFor = input.id;
      (kWindowOnly.test(row.name) ? windowGrid : this.root).append(label, input);
      this.inputs.set(row.setting, input);
    }
    this.root.append(windowRows);
  }

  // Shows the instance's values and keeps its record.
  bind(vis) {
    this.vis = vis;
    this.refresh();
    document.getElementById('defaults').addEventListener('click', () => {
      for (const row of this.table) if (!kWindowOnly.test(row.name)) vis.set(row.setting, row.defaultValue);
      this.refresh();
      this.store();
    });
    document.getElementById('export').addEventListener('click', () => this.exportRecord());
    document.getElementById('import').addEventListener('change', async (e) => {
      if (!e.target.files.length) return;
      await this.importRecord(new Uint8Array(await e.target.files[0].arrayBuffer()));
      e.target.value = '';
    });
    // Keys change settings too (spins, amplitude): the panel follows.
    setInterval(() => this.refresh(true), 500);
  }

  // The inputs from the instance's values; `quiet` leaves a focused input alone.
  refresh(quiet = false) {
    for (const row of this.table) {
      const input = this.inputs.get(row.setting);
      if (quiet && document.activeElement === input) continue;
      const value = this.vis.get(row.setting);
      if (row.kind === 'flag') input.checked = value !== 0;
      else input.value = String(value);
    }
    if (quiet) this.store();
  }

  changed(row, input) {
    const value = row.kind === 'flag' ? (input.checked ? 1 : 0) : Number(input.value);
    try {
      this.vis.set(row.setting, value);
    } catch (e) {
      this.say(`${row.description}: ${e.message}`);
    }
    this.refresh();
    this.store();
  }

  store() {
    localStorage.setItem(kStoreKey, toBase64(this.vis.readRecord()));
  }

  exportRecord() {
    const blob = new Blob([this.vis.readRecord()], { type: 'application/octet-stream' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'Corvelle.ini';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // Takes a Corvelle.ini's bytes as they stand; a file of another size is refused.
  async importRecord(bytes) {
    try {
      this.vis.writeRecord(bytes);
    } catch (e) {
      this.say(`That is no Corvelle.ini: ${e.message}`);
      return false;
    }
    this.refresh();
    this.store();
    return true;
  }
}

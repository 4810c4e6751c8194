// Runs the batches of one conformance script through tedious, a TDS client written in
// JavaScript that shares no code with FreeTDS, and prints what it showed in the layout of
// FORMAT.md, so that its text compares line by line with the other two clients'.
//
//   node tedious-runner.js INPUT.json        (ARKWELL_CONFORMANCE_PASSWORD holds sa's password)
//
// INPUT.json: {"port": 1433, "batches": ["SELECT 1\n", ...], "encrypt": false, "ca": "FILE"};
// "encrypt" (false when left out) is tedious's own: true, false or "strict"; "ca", when
// given, names the PEM file the server's certificate must chain to (and then it is checked,
// name included); without it the certificate is trusted as it is. A batch may instead be a
// parameterised call, {"text": "SELECT @P1", "parameters": [{"type": "int", "value": "5"}]},
// which goes out as tedious's sp_executesql call with parameters P1, P2 and so on, or a
// transaction request, {"transaction": "begin", "name": "t1", "level": "serializable"}, or a
// fetch batch, {"cursor": "keyset", "text": "SELECT ...", "steps": [["first", 0], ["absolute", 2]]},
// which goes out as API cursor calls (sp_cursoropen, sp_cursorfetch, sp_cursorclose), or a
// bulk batch, {"bulk": "table", "keepNulls": false, "columns": [["id", "int"]], "rows": [["1"]]},
// which goes out as tedious's bulk copy. The text goes to stdout; a
// failure of the client itself (no connection, a broken reply) exits 2 with the reason on
// stderr.
'use strict';

const fs = require('fs');
const path = require('path');
const { Connection, Request, TYPES, ISOLATION_LEVEL } = require('tedious');

// tedious turns decimals and money into JavaScript numbers and datetimes into Date
// objects, which loses digits and milliseconds; these types are read again exactly from the
// row's bytes. readValue is looked up on the module at every call, so wrapping it here
// changes what every row and return value gets.
const valueParser = require(path.join(path.dirname(require.resolve('tedious')), 'value-parser.js'));
const readValue = valueParser.readValue;
valueParser.readValue = (buf, offset, metadata, options) => {
  const result = readValue(buf, offset, metadata, options);
  if (result.value !== null) {
    const exact = ExactText(buf, offset, metadata);
    if (exact !== undefined) result.value = { exact };
  }
  return result;
};

function UnsignedLE(buf, start, length) {
  let v = 0n;
  for (let i = length - 1; i >= 0; --i) v = (v << 8n) | BigInt(buf[start + i]);
  return v;
}

function Scaled(units, scale) {
  const negative = units < 0n;
  let digits = (negative ? -units : units).toString().padStart(scale + 1, '0');
  if (scale > 0) digits = digits.slice(0, digits.length - scale) + '.' + digits.slice(digits.length - scale);
  return (negative ? '-' : '') + digits;
}

function Money(buf, start, length) {
  if (length === 4) return Scaled(BigInt(buf.readInt32LE(start)), 4);
  const high = BigInt(buf.readInt32LE(start));
  return Scaled((high << 32n) | BigInt(buf.readUInt32LE(start + 4)), 4);
}

function Two(n) {
  return String(n).padStart(2, '0');
}

// Days since 1900-01-01 and the time of day in milliseconds, as "YYYY-MM-DD HH:MM:SS.mmm".
function DateTimeText(days, ms) {
  const d = new Date(Date.UTC(1900, 0, 1) + days * 86400000 + ms);
  return `${d.getUTCFullYear()}-${Two(d.getUTCMonth() + 1)}-${Two(d.getUTCDate())} ` +
         `${Two(d.getUTCHours())}:${Two(d.getUTCMinutes())}:${Two(d.getUTCSeconds())}.` +
         String(d.getUTCMilliseconds()).padStart(3, '0');
}

// smalldatetime has no seconds to show: the ODBC driver writes it without them.
function DateTime(buf, start, length) {
  if (length === 4) return DateTimeText(buf.readUInt16LE(start), buf.readUInt16LE(start + 2) * 60000).slice(0, 19);
  return DateTimeText(buf.readInt32LE(start), Math.round(buf.readUInt32LE(start + 4) * 10 / 3));
}

// date, time, datetime2 and datetimeoffset as SQL Server writes them in text: the time to
// `scale` digits, an offset as +hh:mm after the local time.
function NewDateTime(buf, offset, name, typeScale) {
  const scale = name === 'Date' ? 0 : typeScale;
  const timeBytes = name === 'Date' ? 0 : scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
  let at = offset + 1;
  let ticks = UnsignedLE(buf, at, timeBytes) * 10n ** BigInt(7 - scale);
  at += timeBytes;
  let days = name === 'Time' ? 0n : UnsignedLE(buf, at, 3);
  at += name === 'Time' ? 0 : 3;
  const zone = name === 'DateTimeOffset' ? buf.readInt16LE(at) : 0;
  const perDay = 864000000000n;
  let whole = days * perDay + ticks + BigInt(zone) * 600000000n;
  days = whole / perDay;
  ticks = whole % perDay;
  const d = new Date(Date.UTC(2000, 0, 1));
  d.setUTCFullYear(1, 0, 1);
  d.setUTCDate(d.getUTCDate() + Number(days));
  const date = `${String(d.getUTCFullYear()).padStart(4, '0')}-${Two(d.getUTCMonth() + 1)}-${Two(d.getUTCDate())}`;
  const seconds = Number(ticks / 10000000n);
  let time = `${Two(Math.floor(seconds / 3600))}:${Two(Math.floor(seconds / 60) % 60)}:${Two(seconds % 60)}`;
  if (scale > 0) time += '.' + String(ticks % 10000000n).padStart(7, '0').slice(0, scale);
  const a = Math.abs(zone);
  const offsetText = `${zone < 0 ? '-' : '+'}${Two(Math.floor(a / 60))}:${Two(a % 60)}`;
  if (name === 'Date') return date;
  if (name === 'Time') return time;
  if (name === 'DateTime2') return `${date} ${time}`;
  return `${date} ${time} ${offsetText}`;
}

// A sql_variant of a decimal, money or datetime base type, exactly; undefined for others.
function VariantText(buf, offset) {
  const length = buf.readUInt32LE(offset);
  if (length < 2) return undefined;
  const base = buf[offset + 4];
  const props = buf[offset + 5];
  const data = offset + 6 + props;
  const size = length - 2 - props;
  if (base === 0x6C || base === 0x6A) {
    const units = UnsignedLE(buf, data + 1, size - 1);
    return Scaled(buf[data] === 1 ? units : -units, buf[offset + 7]);
  }
  if (base === 0x3C) return Money(buf, data, 8);
  if (base === 0x7A) return Money(buf, data, 4);
  if (base === 0x3D) return DateTime(buf, data, 8);
  return undefined;
}

// The exact text of a decimal, money or datetime value at `offset`; undefined for others.
function ExactText(buf, offset, metadata) {
  switch (metadata.type.name) {
    case 'NumericN':
    case 'DecimalN': {
      const length = buf[offset];
      const units = UnsignedLE(buf, offset + 2, length - 1);
      return Scaled(buf[offset + 1] === 1 ? units : -units, metadata.scale);
    }
    case 'Money': return Money(buf, offset, 8);
    case 'SmallMoney': return Money(buf, offset, 4);
    case 'MoneyN': return Money(buf, offset + 1, buf[offset]);
    case 'DateTime': return DateTime(buf, offset, 8);
    case 'SmallDateTime': return DateTime(buf, offset, 4);
    case 'DateTimeN': return DateTime(buf, offset + 1, buf[offset]);
    case 'Variant': return VariantText(buf, offset);
    case 'Date':
    case 'Time':
    case 'DateTime2':
    case 'DateTimeOffset': return NewDateTime(buf, offset, metadata.type.name, metadata.scale);
    default: return undefined;
  }
}

// tedious's type for a parameter and the value it takes: numbers, text, or Date objects
// (UTC, to the millisecond) for the date and time types.
function ParameterValue(p) {
  const types = { int: TYPES.Int, nvarchar: TYPES.NVarChar, date: TYPES.Date, time: TYPES.Time,
                  datetime2: TYPES.DateTime2, datetimeoffset: TYPES.DateTimeOffset };
  const type = types[p.type];
  if (p.value === null) return [type, null];
  if (p.type === 'int') return [type, Number(p.value)];
  if (p.type === 'nvarchar') return [type, p.value];
  let iso;
  if (p.type === 'time') iso = `1970-01-01T${p.value}Z`;
  else if (p.type === 'date') iso = `${p.value}T00:00:00Z`;
  else if (p.type === 'datetime2') iso = p.value.replace(' ', 'T') + 'Z';
  else iso = p.value.replace(' ', 'T').replace(' ', '') + (/([+-]\d\d:\d\d|Z)$/.test(p.value) ? '' : 'Z');
  return [type, new Date(iso)];
}

function ValueText(value) {
  if (value === null || value === undefined) return 'NULL';
  if (Buffer.isBuffer(value)) return value.toString('hex');
  if (typeof value === 'boolean') return value ? '1' : '0';
  if (typeof value === 'object' && 'exact' in value) return value.exact;
  return String(value);
}

// Messages both other clients leave out: the database context notes of USE and login.
function IsContextNote(number) {
  return number === 5701 || number === 5703;
}

function MessageLine(m) {
  if (m.number === 0) return m.message;
  return `Msg ${m.number}, Level ${m.class}, Line ${m.lineNumber}: ${m.message}`;
}

// The text being built: messages between two results are written sorted before the next
// result set or batch, as FORMAT.md says; rows and counts go out at once.
class Output {
  constructor() {
    this.lines = [];
    this.messages = [];
  }
  Begin(line) {
    this.Flush();
    this.lines.push(line);
  }
  Line(line) {
    this.lines.push(line);
  }
  Message(line) {
    // How long BACKUP and RESTORE took differs from run to run.
    this.messages.push(line.replace(/in [0-9.]+ seconds \([0-9.]+ MB\/sec\)/, 'in T seconds (R MB/sec)'));
  }
  Flush() {
    // Byte order, as the other clients sort with std::sort.
    this.messages.sort((a, b) => (Buffer.compare(Buffer.from(a), Buffer.from(b))));
    this.lines.push(...this.messages);
    this.messages = [];
  }
  Finish() {
    this.Flush();
    return this.lines.map((l) => l + '\n').join('');
  }
}

function Connect(port, password, encrypt, ca) {
  return new Promise((resolve, reject) => {
    const connection = new Connection({
      server: '127.0.0.1',
      authentication: { type: 'default', options: { userName: 'sa', password } },
      options: {
        port,
        encrypt,
        trustServerCertificate: !ca,
        cryptoCredentialsDetails: ca ? { ca: fs.readFileSync(ca) } : {},
        useUTC: true,
        connectTimeout: 15000,
        requestTimeout: 0,
      },
    });
    connection.on('connect', (err) => (err ? reject(err) : resolve(connection)));
    connection.connect();
  });
}

// One batch. A statement without a result set that counted rows shows its count; the
// count of the statement that sent a result set belongs to that set. Counts of statements
// inside a procedure or sp_executesql (DONEINPROC) are not shown, as the ODBC driver folds
// them into the call's result, except in a parameterised call.
// A batch with the line "-- cancel after N result sets" is cancelled once N result sets
// were read whole; nothing of it after them is shown but "(cancelled)".
function CancelAfter(batch) {
  const m = /(^|\n)-- cancel after ([0-9]+) result sets?\r?(\n|$)/.exec(batch);
  return m ? Number(m[2]) : 0;
}

// "-- cancel after N rows": cancelled once a result set has given N rows, which are shown.
function CancelAfterRows(batch) {
  const m = /(^|\n)-- cancel after ([0-9]+) rows?\r?(\n|$)/.exec(batch);
  return m ? Number(m[2]) : 0;
}

function RunBatch(connection, batch, out) {
  return new Promise((resolve) => {
    let inResultSet = false;
    let resultSets = 0;
    const call = typeof batch === 'string' ? null : batch;
    const cancelAfter = CancelAfter(call ? call.text : batch);
    const cancelAfterRows = CancelAfterRows(call ? call.text : batch);
    let rows = 0;
    const setEnded = () => {
      if (inResultSet && ++resultSets === cancelAfter) {
        out.muted = true;
        connection.cancel();
      }
      inResultSet = false;
    };
    const counted = (rowCount) => {
      if (out.muted) return;
      if (rowCount !== undefined && !inResultSet) out.Line(`(${rowCount} ${rowCount === 1 ? 'row' : 'rows'} affected)`);
      setEnded();
    };
    const request = new Request(call ? call.text : batch, () => {
      if (out.muted) out.Line('(cancelled)');
      out.muted = false;
      resolve();
    });
    if (call) {
      call.parameters.forEach((p, i) => {
        const [type, value] = ParameterValue(p);
        request.addParameter(`P${i + 1}`, type, value, type.name.startsWith('N') ? undefined : { scale: 7 });
      });
    }
    request.on('columnMetadata', (columns) => {
      if (out.muted) return;
      const list = Array.isArray(columns) ? columns : Object.values(columns);
      out.Begin('[' + list.map((c) => c.colName).join('|') + ']');
      inResultSet = true;
      rows = 0;
    });
    request.on('row', (columns) => {
      if (out.muted) return;
      out.Line(columns.map((c) => ValueText(c.value)).join('|'));
      if (++rows === cancelAfterRows) {
        out.muted = true;
        connection.cancel();
      }
    });
    request.on('done', counted);
    // A parameterised call's statements run inside sp_executesql; the driver shows their counts.
    request.on('doneInProc', (rowCount) => {
      if (call) counted(rowCount);
      else if (!out.muted) setEnded();
    });
    request.on('doneProc', counted);
    if (call) connection.execSql(request);
    else connection.execSqlBatch(request);
  });
}

// A transaction request through tedious's own calls, which send transaction manager
// messages rather than T-SQL.
function RunTransaction(connection, t) {
  return new Promise((resolve) => {
    const done = () => resolve();
    switch (t.transaction) {
      case 'begin': {
        const level = t.level ? ISOLATION_LEVEL[t.level.toUpperCase()] : connection.config.options.isolationLevel;
        connection.beginTransaction(done, t.name || undefined, level);
        break;
      }
      case 'save': connection.saveTransaction(done, t.name); break;
      case 'commit': connection.commitTransaction(done, t.name || undefined); break;
      default: connection.rollbackTransaction(done, t.name || undefined); break;
    }
  });
}

// One procedure call by RPC; resolves with its output parameters by name and the rows
// of its result sets. The first result set's columns begin the text unless `header` is
// false.
function CallProcedure(connection, name, addParameters, out, header) {
  return new Promise((resolve) => {
    const result = { outputs: {}, rows: [] };
    const request = new Request(name, () => resolve(result));
    addParameters(request);
    request.on('columnMetadata', (columns) => {
      const list = Array.isArray(columns) ? columns : Object.values(columns);
      if (header && !out.headerShown) out.Begin('[' + list.map((c) => c.colName).join('|') + ']');
      out.headerShown = out.headerShown || header;
    });
    request.on('row', (columns) => result.rows.push(columns.map((c) => ValueText(c.value)).join('|')));
    request.on('returnValue', (parameterName, value) => { result.outputs[parameterName] = value; });
    connection.callProcedure(request);
  });
}

// A fetch batch as API server cursor calls: sp_cursoropen with the scroll option of the
// cursor's kind, one sp_cursorfetch of one row per direction, then sp_cursorclose.
async function RunFetch(connection, f, out) {
  const scrollopt = { keyset: 0x1, dynamic: 0x2, static: 0x8 }[f.cursor];
  const fetchtype = { first: 0x1, next: 0x2, prior: 0x4, last: 0x8, absolute: 0x10, relative: 0x20 };
  out.headerShown = false;
  const open = await CallProcedure(connection, 'sp_cursoropen', (r) => {
    r.addOutputParameter('cursor', TYPES.Int);
    r.addParameter('stmt', TYPES.NVarChar, f.text);
    r.addOutputParameter('scrollopt', TYPES.Int, scrollopt);
    r.addOutputParameter('ccopt', TYPES.Int, 0x1);
    r.addOutputParameter('rowcount', TYPES.Int);
  }, out, true);
  const cursor = open.outputs.cursor;
  if (!cursor) return;
  for (const [direction, n] of f.steps) {
    const fetch = await CallProcedure(connection, 'sp_cursorfetch', (r) => {
      r.addParameter('cursor', TYPES.Int, cursor);
      r.addParameter('fetchtype', TYPES.Int, fetchtype[direction]);
      r.addParameter('rownum', TYPES.Int, n);
      r.addParameter('nrows', TYPES.Int, 1);
    }, out, true);
    if (fetch.rows.length === 0) out.Line('(no row)');
    fetch.rows.forEach((row) => out.Line(row));
  }
  await CallProcedure(connection, 'sp_cursorclose', (r) => r.addParameter('cursor', TYPES.Int, cursor), out, false);
}

// A column type of a bulk batch ("int", "nvarchar(20)", "decimal(10,2)") as tedious's
// type and options, and a value's text as the value tedious takes for it.
function BulkColumn(type) {
  const m = /^(\w+)(?:\((\w+)(?:,\s*(\d+))?\))?$/.exec(type);
  if (!m) throw new Error(`unknown bulk column type ${type}`);
  const names = {
    int: 'Int', bigint: 'BigInt', smallint: 'SmallInt', tinyint: 'TinyInt', bit: 'Bit', float: 'Float',
    decimal: 'Decimal', numeric: 'Numeric', nvarchar: 'NVarChar', varchar: 'VarChar', nchar: 'NChar', char: 'Char',
    datetime: 'DateTime', varbinary: 'VarBinary', money: 'Money',
  };
  const options = { nullable: true };
  if (m[2] !== undefined) {
    if (m[1] === 'decimal' || m[1] === 'numeric') {
      options.precision = Number(m[2]);
      options.scale = Number(m[3] || 0);
    } else {
      options.length = m[2] === 'max' ? Infinity : Number(m[2]);
    }
  }
  const convert = (text) => {
    if (text === null) return null;
    switch (m[1]) {
      case 'int': case 'smallint': case 'tinyint': case 'float': case 'decimal': case 'numeric': case 'money':
        return Number(text);
      case 'bit': return text === '1';
      case 'datetime': return new Date(text.replace(' ', 'T') + 'Z');
      case 'varbinary': return Buffer.from(text.replace(/^0x/, ''), 'hex');
      default: return text;
    }
  };
  return { type: TYPES[names[m[1]]], options, convert };
}

// A bulk batch through tedious's bulk copy: INSERT BULK, then the rows as a bulk-load
// message. The count it reports is shown as a statement's.
function RunBulk(connection, b, out) {
  return new Promise((resolve) => {
    const columns = b.columns.map(([name, type]) => ({ name, ...BulkColumn(type) }));
    const bulk = connection.newBulkLoad(b.bulk, { keepNulls: b.keepNulls }, (err, rowCount) => {
      if (!err) out.Line(`(${rowCount} ${rowCount === 1 ? 'row' : 'rows'} affected)`);
      resolve();
    });
    columns.forEach((c) => bulk.addColumn(c.name, c.type, c.options));
    connection.execBulkLoad(bulk, b.rows.map((row) => row.map((v, i) => columns[i].convert(v))));
  });
}

async function Main() {
  const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  const connection = await Connect(input.port, process.env.ARKWELL_CONFORMANCE_PASSWORD || '', input.encrypt ?? false, input.ca);
  const out = new Output();
  const onMessage = (m) => {
    if (!out.muted && !IsContextNote(m.number)) out.Message(MessageLine(m));
  };
  connection.on('infoMessage', onMessage);
  connection.on('errorMessage', onMessage);
  for (let i = 0; i < input.batches.length; ++i) {
    out.Begin(`-- batch ${i + 1}`);
    const batch = input.batches[i];
    if (batch.transaction) await RunTransaction(connection, batch);
    else if (batch.cursor) await RunFetch(connection, batch, out);
    else if (batch.bulk) await RunBulk(connection, batch, out);
    else await RunBatch(connection, batch, out);
  }
  connection.close();
  process.stdout.write(out.Finish());
}

Main().catch((err) => {
  process.stderr.write(`tedious runner: ${err && err.message ? err.message : err}\n`);
  process.exit(2);
});

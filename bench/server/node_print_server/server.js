// The comparison print server of the print latency benchmark: POST /print builds the ticket with
// a popular Node thermal-printer library and writes it to the printer at `ip_address`:9100.
// Prints the port it listens on (127.0.0.1) as its first line.
'use strict';

const http = require('http');
const { ThermalPrinter, PrinterTypes } = require('node-thermal-printer');

async function printTicket(request) {
  const printer = new ThermalPrinter({
    type: PrinterTypes.EPSON,
    interface: `tcp://${request.ip_address}:9100`,
    characterSet: 'PC858_EURO',
    removeSpecialCharacters: false,
    options: { timeout: 5000 },
  });
  for (const e of request.ticket_data) {
    const format = e.format || [];
    switch (e.type) {
      case 'heading1':
      case 'heading2':
      case 'text':
        printer.setTextSize(e.type === 'text' ? 0 : e.type === 'heading1' ? 1 : 2, e.type === 'text' ? 0 : e.type === 'heading1' ? 1 : 2);
        printer.bold(format.includes('bold'));
        printer.underline(format.includes('underline'));
        if (format.includes('center')) printer.alignCenter();
        else printer.alignLeft();
        printer.println(e.text);
        printer.setTextNormal();
        printer.alignLeft();
        break;
      case 'newLine':
        printer.newLine();
        break;
      case 'qrCode':
        printer.alignCenter();
        printer.printQR(e.content, { cellSize: e.size ?? 4, correction: 'M', model: 2 });
        printer.alignLeft();
        break;
      default:
        break;
    }
  }
  printer.newLine();
  printer.cut();
  await printer.execute();
}

function reply(res, status, text) {
  const body = JSON.stringify({ status: text });
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

const server = http.createServer((req, res) => {
  if (req.method !== 'POST' || !req.url.startsWith('/print')) {
    res.writeHead(404, { 'Content-Length': 0 });
    res.end();
    return;
  }
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', async () => {
    try {
      await printTicket(JSON.parse(Buffer.concat(chunks).toString('utf8')));
      reply(res, 200, 'Printed successfully');
    } catch (error) {
      reply(res, 500, `Failed to print: ${error.message}`);
    }
  });
});
server.keepAliveTimeout = 0;
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});

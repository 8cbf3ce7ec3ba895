// Small text PDFs (Helvetica, US Letter), for tests and benchmarks that need
// real ones. textPdf(lines) makes one page; textPdfPages(pages) one page per
// list of lines; scannedPdfPages(jpegs, width, height) one picture per page.
export function textPdfPages(pages) {
  const escape = (text) => text.replace(/[\\()]/g, (c) => `\\${c}`);
  const pageCount = pages.length;
  // 1 catalog, 2 pages, 3 font, then a page and its content per page.
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    `<< /Type /Pages /Kids [${pages.map((_, i) => `${4 + i * 2} 0 R`).join(" ")}] /Count ${pageCount} >>`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  pages.forEach((lines, i) => {
    const content = lines.map((line, n) => `BT /F1 12 Tf 72 ${720 - n * 18} Td (${escape(line)}) Tj ET`).join("\n");
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${5 + i * 2} 0 R >>`,
      `<< /Length ${Buffer.byteLength(content, "latin1")} >>\nstream\n${content}\nendstream`,
    );
  });
  let pdf = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(pdf, "latin1"));
    pdf += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(pdf, "latin1");
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) pdf += `${String(offset).padStart(10, "0")} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(pdf, "latin1");
}

export function textPdf(lines) {
  return textPdfPages([lines]);
}

// A scanned PDF: one JPEG picture (width × height pixels) filling each US
// Letter page, and no text at all.
export function scannedPdfPages(jpegs, width, height) {
  const objects = [
    Buffer.from("<< /Type /Catalog /Pages 2 0 R >>"),
    Buffer.from(
      `<< /Type /Pages /Kids [${jpegs.map((_, i) => `${3 + i * 3} 0 R`).join(" ")}] /Count ${jpegs.length} >>`,
    ),
  ];
  jpegs.forEach((jpeg, i) => {
    const content = "q 612 0 0 792 0 0 cm /Scan Do Q";
    objects.push(
      Buffer.from(
        `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Scan ${5 + i * 3} 0 R >> >> /Contents ${4 + i * 3} 0 R >>`,
      ),
      Buffer.from(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`),
      Buffer.concat([
        Buffer.from(
          `<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n`,
        ),
        jpeg,
        Buffer.from("\nendstream"),
      ]),
    );
  });
  const parts = [Buffer.from("%PDF-1.4\n")];
  let length = parts[0].length;
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(length);
    const object = Buffer.concat([Buffer.from(`${i + 1} 0 obj\n`), body, Buffer.from("\nendobj\n")]);
    parts.push(object);
    length += object.length;
  });
  let tail = `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) tail += `${String(offset).padStart(10, "0")} 00000 n \n`;
  tail += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${length}\n%%EOF\n`;
  return Buffer.concat([...parts, Buffer.from(tail)]);
}

// Runs inside the page: prints whole paragraphs onto `pageCount` Letter pages
// at 300 dpi in a serif type and answers each page as a JPEG in Base64, with
// the paragraphs that were printed.
export function renderScannedPages(paragraphs, pageCount) {
  const width = 2550;
  const height = 3300;
  const margin = 255;
  const lineHeight = 72;
  const pages = [];
  const printed = [];
  let next = 0;
  for (let page = 0; page < pageCount && next < paragraphs.length; page++) {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    context.fillStyle = "#fff";
    context.fillRect(0, 0, width, height);
    context.fillStyle = "#000";
    context.font = "54px serif";
    let y = margin;
    while (next < paragraphs.length) {
      const lines = [];
      let line = "";
      for (const word of paragraphs[next].split(/\s+/)) {
        const longer = line ? `${line} ${word}` : word;
        if (line && context.measureText(longer).width > width - 2 * margin) {
          lines.push(line);
          line = word;
        } else {
          line = longer;
        }
      }
      if (line) lines.push(line);
      if (y + lines.length * lineHeight > height - margin) break;
      for (const text of lines) {
        context.fillText(text, margin, y);
        y += lineHeight;
      }
      y += lineHeight;
      printed.push(paragraphs[next]);
      next++;
    }
    const url = canvas.toDataURL("image/jpeg", 0.9);
    pages.push(url.slice(url.indexOf(",") + 1));
  }
  return { pages, width, height, printed };
}

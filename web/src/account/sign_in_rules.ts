// The rules the sign-in screens check before anything is sent.

export const EMAIL_SHAPE = /^\S+@\S+\.\S+$/;
export const MIN_PASSWORD_LENGTH = 10;

// Emailed codes may be typed with spaces ("123 456").
export function withoutWhiteSpace(code: string): string {
  return code.replace(/\s+/g, "");
}

export function isEmailedCode(code: string): boolean {
  return /^\d{6,8}$/.test(code);
}

export function isAuthenticatorCode(code: string): boolean {
  return /^\d{6}$/.test(code);
}

// A setup key shown in groups of four: "JBSW Y3DP EHPK 3PXP".
export function groupedSecret(secret: string): string {
  return (secret.match(/.{1,4}/g) ?? []).join(" ");
}

const SVG_PREFIXES = ["data:image/svg+xml;utf-8,", "data:image/svg+xml;charset=utf-8,"];

function withoutSvgPrefix(text: string): string | null {
  for (const prefix of SVG_PREFIXES) if (text.startsWith(prefix)) return text.slice(prefix.length);
  return null;
}

// The client library prefixes the service's SVG data address once more, and
// a raw "<svg" in a data address is not valid everywhere: take the SVG out
// and encode it properly.
export function normalisedQrSource(source: string): string {
  let svg = withoutSvgPrefix(source);
  if (svg === null) return source;
  for (let again = withoutSvgPrefix(svg); again !== null; again = withoutSvgPrefix(svg)) svg = again;
  if (!svg.startsWith("<")) {
    try {
      svg = decodeURIComponent(svg);
    } catch {
      return source;
    }
  }
  return "data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg);
}

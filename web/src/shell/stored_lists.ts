// Lists kept as JSON in local storage.

// How many entries a stored list holds; a missing or unreadable one holds none.
export function storedListLength(key: string): number {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(key) ?? "[]");
    return Array.isArray(stored) ? stored.length : 0;
  } catch {
    return 0;
  }
}

// Runs a worker over items with at most `poolSize` in flight, results in item
// order whatever order they finish in; the first error rejects the whole run.
export async function runPooled<T, R>(
  items: readonly T[],
  poolSize: number,
  worker: (item: T, index: number) => Promise<R>,
): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  const lane = async () => {
    while (next < items.length) {
      const index = next++;
      results[index] = await worker(items[index] as T, index);
    }
  };
  await Promise.all(Array.from({ length: Math.min(poolSize, items.length) }, lane));
  return results;
}

// Binary search in an ascending list (line ids, search hits), for the search's hit list and the
// log view's overview ruler alike. No DOM.

// First index at or after `from` of the ascending list whose value is >= x.
export function lowerBound(list, x, from = 0) {
  let lo = from;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (list[mid] < x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

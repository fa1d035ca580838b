// Numbers as the page shows them: en-US digit groups, at most three decimals.
const NUMBER_FORMAT = new Intl.NumberFormat('en-US', { maximumFractionDigits: 3 });

// An empty or unreadable value reads as 0.
export function formatNumber(n) {
  const x = Number(n);
  return !x ? '0' : NUMBER_FORMAT.format(x);
}

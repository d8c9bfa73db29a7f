// What follows the sending of new lines to the kitchen: the print's report awaited, the lines
// that did not print marked on the table, and one alert when the report is not clean.
import { errorText } from '../desktop/transport';
import {
  KitchenOrderError,
  kitchenAlert,
  type KitchenReport,
  type KitchenRequest,
} from '../print/kitchenRouting';
import type { CartItem } from '../shared/records';

export type KitchenSendDeps = {
  printOrder: (request: KitchenRequest) => Promise<KitchenReport>;
  // The lines that no printer printed, failed ones first, then those no printer took.
  markFailed: (lines: CartItem[]) => void;
  alert: (text: string) => void;
};

export type KitchenOutcome = { error: string | null; report: KitchenReport };

// The print starts at once (before the caller's next step); never rejects.
export async function reportKitchenOrder(
  request: KitchenRequest,
  deps: KitchenSendDeps,
): Promise<KitchenOutcome> {
  let outcome: KitchenOutcome;
  try {
    outcome = { error: null, report: await deps.printOrder(request) };
  } catch (error) {
    // A failure without a report of its own leaves every line of the order unprinted.
    const report =
      error instanceof KitchenOrderError
        ? error.report
        : { failed: [...request.items], unrouted: [] };
    outcome = { error: errorText(error), report };
  }
  const notPrinted = [...outcome.report.failed, ...outcome.report.unrouted];
  if (notPrinted.length > 0) deps.markFailed(notPrinted);
  const alert = kitchenAlert(outcome.error, outcome.report);
  if (alert !== null) deps.alert(alert);
  return outcome;
}

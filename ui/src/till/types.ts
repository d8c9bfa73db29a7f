// Catalogue records of the offline till, as the desktop commands answer them.
export type TableRecord = {
  id: number;
  externalId: string | null;
  name: string;
  openAt: number | null;
  pax: number;
  paxOnTable: number;
  billDemanded: boolean;
  disabled: boolean;
  zoneId: number;
};

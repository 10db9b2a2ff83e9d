export const useCases = [];

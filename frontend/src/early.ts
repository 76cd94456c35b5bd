// The page's first script, apart from the program's own: it starts reading the
// last store's master cache while the program's script still loads and compiles
// (a large cache takes longer to read than the program takes to load).
import { startEarlyCacheRead } from "./tenant/earlyCacheRead";

startEarlyCacheRead();

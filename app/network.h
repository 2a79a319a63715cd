// The Pajek network file of a window: "*Vertices " with the number of all
// places, one vertex line per shown place sized by the logarithm of its
// patent count, then "*Matrix " and the co-occurrence counts, a row per
// place. Every line is preceded by a line feed.
#ifndef ATLASRUN_APP_NETWORK_H_
#define ATLASRUN_APP_NETWORK_H_

#include <string>

#include "app/inputs.h"
#include "app/occurrence.h"
#include "platform/table.h"

namespace app {

std::string NetworkText(const platform::Table& attributes, const GeocodeTable& geo,
                        const Cooccurrences& cooccurrences, uint32_t place_count);

}  // namespace app

#endif  // ATLASRUN_APP_NETWORK_H_

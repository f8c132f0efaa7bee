#pragma once

class ClsVariant;
class ClsXml;

// Reads an XML property list, parsed into a tree, into a loose value: "plist" reads its first
// element child; "dict" becomes a dictionary keyed by text, "array" an array, "string" a text
// (with the five predefined entities), "integer" a 32-bit integer, "real" a double, "true" and
// "false" booleans. A node that is not an element is accepted and leaves the value alone; an
// empty dict or array leaves it alone too.
//
// False when the node cannot be read (an unknown element such as "date" or "data", a dict
// whose children do not come in key and value pairs, a number that is no number); the value
// keeps what was stored in it before the failure. Unknown element names and entities are
// logged.
bool ReadPlistNode(const ClsXml* node, ClsVariant& value);

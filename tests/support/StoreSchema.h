#pragma once

class ClsDatabase;

// Creates the settings, account and store tables as a database at the current schema version
// holds them, written from their descriptions rather than from the upgrade steps: Settings,
// Users, Sessions, Clients, Currencies, Countries, CurrencyGroups, CurrencyGroupItems,
// PriceBands, PriceBandItems, Products, ProductItems, Subscribables, Plans, Orders, OrderItems,
// Transactions, TransactionItems, Subscriptions and SongCorrelations.
bool CreateStoreTables(ClsDatabase& database);

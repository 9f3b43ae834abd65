// The data-access layer in one include: values, connection, transactions, queries, datasets.
#pragma once

#include "platform/data/database.h"
#include "platform/data/dataset.h"
#include "platform/data/decimal.h"
#include "platform/data/fberror.h"
#include "platform/data/field.h"
#include "platform/data/format.h"
#include "platform/data/query.h"
#include "platform/data/value.h"

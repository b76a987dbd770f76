// TQueryPreparer: prepares a parsed block and every block below it, once,
// before the statement first executes. It opens the tables the block reads
// or changes, checks and binds its items, decides whether a SELECT shows
// its table live or fills a result table, places joins and conditions,
// makes the result or target cursor, and has the descriptors of a new or
// altered table built. Each of those steps belongs to its own class; this
// one fixes their order. Nothing is written to any table here.
#pragma once

namespace tarn {

class TDataQuery;

class TQueryPreparer {
 public:
  explicit TQueryPreparer(TDataQuery& query);

  // The sub-queries in list order, then the set-operation members, each
  // with everything below it, then the block itself by its statement kind.
  // Transaction statements need nothing.
  void Prepare();

  // Each prepares the block alone; its nested blocks must be prepared.
  void PrepareSelect();
  void PrepareInsert();
  void PrepareUpdate();
  void PrepareDelete();

 private:
  // SELECT @@IDENTITY: a one-column result table and nothing else.
  void PrepareIdentity();
  // The block's first table's own cursor becomes the result.
  void PrepareLiveSelect();
  // The rows go into a result table of their own.
  void PrepareCannedSelect();
  // UPDATE and DELETE alike; only UPDATE has columns to assign.
  void PrepareChange(bool assignsColumns);
  // Joins from the FROM list and JOIN clauses, right outer joins turned
  // round, WHERE parts moved into them.
  void BuildJoinTree();
  // The tables sorted into join order, numbered, their join targets checked.
  void OrderJoinedTables();
  // Join conditions verified and split; WHERE parts the split hands back
  // placed again.
  void SplitJoinConditions();
  // A table or index statement: its target cursor, and for CREATE TABLE,
  // ALTER TABLE and CREATE INDEX the descriptors execution hands on.
  void PrepareTableStatement();

  TDataQuery& FQuery;
};

}  // namespace tarn

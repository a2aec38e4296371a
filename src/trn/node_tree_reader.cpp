// The node records: one 60-byte record per node, its pixels, and for a node with children a
// table of 256 absolute positions of the children's records.

#include <algorithm>
#include <unordered_set>

#include "base/format.h"
#include "trn/trn_parts.h"

namespace dunecast {

namespace {

using ull = unsigned long long;

// Reads the fixed part, the pixels and the child table of the record at |position|.
Status ReadNodeRecord(const ByteView& view, uint64_t position, TrnNode* node) {
  // The fixed part must lie wholly inside the view before any field is read; the pixels and the
  // child table are bounds-checked on their own below.
  if (!view.Has(position, kNodeRecordBytes)) {
    return FailureText(TruncatedMessage(view, "node record", position, kNodeRecordBytes));
  }
  node->position = position;
  node->base = view.F32(position);
  node->vertical_multiplier = view.F32(position + 4);
  node->min_elevation = view.I32(position + 8);
  node->max_elevation = view.I32(position + 12);
  node->delta_max = view.I32(position + 16);
  node->level = view.I32(position + 20);
  node->cell_shift = view.I32(position + 24);
  node->origin_x = view.I32(position + 28);
  node->origin_y = view.I32(position + 32);
  node->child_index = view.I32(position + 36);
  node->geometry_number = view.I32(position + 40);
  node->texture_map_id = view.I32(position + 44);
  node->texture_param = view.U32(position + 48);
  node->texture_format = view.I32(position + 52);
  node->child_table_offset = view.U32(position + 56);
  // Tracks where the record's pixels, child table and so the whole record end, each placed right
  // after what comes before it.
  uint64_t end = position + kNodeRecordBytes;
  // A node with pixels has no texture id and gives their length in TextureParam; with an id,
  // TextureParam is the placement's Transform code.
  if (node->texture_map_id == -1 && node->texture_param != 0) {
    // TextureParam is a 32-bit count read from the file, so it is checked against the view rather
    // than trusted.
    if (!view.Has(end, node->texture_param)) {
      return FailureText(Format(
          "node record at position %llu: its %u pixel bytes at position %llu run past the end "
          "of the file at %llu",
          static_cast<ull>(position), node->texture_param, static_cast<ull>(end),
          static_cast<ull>(view.size())));
    }
    // The pixels are kept as a position and length in the view, not copied.
    node->pixels = {end, node->texture_param};
    end += node->texture_param;
  }
  // A nonzero offset only says that a table exists. The table is read from right after the pixels,
  // and the offset's value is not compared with that position here.
  if (node->child_table_offset != 0) {
    if (!view.Has(end, kChildTableBytes)) {
      return FailureText(Format(
          "node record at position %llu: its child table at position %llu runs past the end of "
          "the file at %llu",
          static_cast<ull>(position), static_cast<ull>(end), static_cast<ull>(view.size())));
    }
    node->child_table_position = end;
    // Every slot starts at -1; ReadNodeTree fills in the index of each child it reads.
    node->child_table.resize(256);
    node->children.assign(256, -1);
    for (int k = 0; k < 256; ++k) node->child_table[k] = view.U32(end + 4 * k);
    end += kChildTableBytes;
  }
  // ReadNodeTree uses this end to test records for overlap and to check that the last record ends
  // with the file.
  node->end = end;
  return Ok();
}

}  // namespace

bool LooksLikeRootRecord(const ByteView& view, uint64_t position, uint32_t geometry_count) {
  if (!view.Has(position, kNodeRecordBytes)) return false;
  const int32_t level = view.I32(position + 20);
  // The cell shift must match the level: level 2 needs 8 + 4 * 2 = 16, and level 16 or above is
  // refused.
  if (level < 0 || level > 15 || view.I32(position + 24) != 8 + 4 * level) return false;
  // A root sits at origin (0, 0) with child index 0.
  if (view.I32(position + 28) != 0 || view.I32(position + 32) != 0 ||
      view.I32(position + 36) != 0) {
    return false;
  }
  const int32_t geometry = view.I32(position + 40);
  // -1 means no geometry; any other value must index one of the |geometry_count| geometries.
  if (geometry < -1 || (geometry >= 0 && static_cast<uint32_t>(geometry) >= geometry_count)) {
    return false;
  }
  const uint32_t table = view.U32(position + 56);
  // A level-0 root is a leaf, so it has no table.
  if (level == 0) return table == 0;
  // Pixel bytes count only when the texture id is -1, as in ReadNodeRecord.
  const uint32_t pixels = view.I32(position + 44) == -1 ? view.U32(position + 48) : 0;
  // The table offset must equal the table's real position. With 60-byte records, a root at 100
  // with 40 pixel bytes needs offset 200.
  return table == position + kNodeRecordBytes + pixels;
}

Status ReadNodeTree(const ByteView& view, uint64_t root_position, std::vector<TrnNode>* nodes,
                    uint64_t* budget) {
  // Output from an earlier call is dropped even when this one fails.
  nodes->clear();
  if (!view.Has(root_position, kNodeRecordBytes)) {
    return FailureText(TruncatedMessage(view, "root node record", root_position, kNodeRecordBytes));
  }
  // Records do not overlap, so the file bounds their number.
  const uint64_t most_records = (view.size() - root_position) / kNodeRecordBytes;
  // A position already read is refused, so no record can join the tree twice and a table cannot
  // lead back into a loop.
  std::unordered_set<uint64_t> seen;
  TrnNode root;
  if (Status status = ReadNodeRecord(view, root_position, &root); !status) return status;
  nodes->push_back(std::move(root));
  seen.insert(root_position);

  // An explicit stack walks the tree depth first in slot order without recursion. Each frame holds
  // a node's index and the first slot not yet examined.
  struct Frame {
    int32_t node;
    int next_slot;
  };
  std::vector<Frame> stack;
  if (!(*nodes)[0].child_table.empty()) stack.push_back({0, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const TrnNode& parent = (*nodes)[frame.node];
    int slot = frame.next_slot;
    while (slot < 256 && parent.child_table[slot] == 0) ++slot;
    if (slot == 256) {
      stack.pop_back();
      continue;
    }
    frame.next_slot = slot + 1;
    const uint64_t child_position = parent.child_table[slot];
    const uint64_t entry_position = parent.child_table_position + 4 * slot;
    const uint64_t parent_end_of_table = parent.child_table_position + kChildTableBytes;
    // The entry is widened to 64 bits, so this sum cannot wrap.
    if (child_position + kNodeRecordBytes > view.size()) {
      return FailureText(Format(
          "child table entry %d at position %llu points to position %llu, outside the file of "
          "%llu bytes",
          slot, static_cast<ull>(entry_position), static_cast<ull>(child_position),
          static_cast<ull>(view.size())));
    }
    if (!seen.insert(child_position).second) {
      return FailureText(Format(
          "child table entry %d at position %llu points to the record at position %llu, which "
          "is already part of the tree (a loop)",
          slot, static_cast<ull>(entry_position), static_cast<ull>(child_position)));
    }
    // A child must start after its parent's table, so every record lies further into the file than
    // its parent.
    if (child_position < parent_end_of_table) {
      return FailureText(Format(
          "child table entry %d at position %llu points back to position %llu, before the end "
          "of its own table at %llu",
          slot, static_cast<ull>(entry_position), static_cast<ull>(child_position),
          static_cast<ull>(parent_end_of_table)));
    }
    // Each child read costs one unit of the caller's budget. The root costs none, so a budget of 0
    // still accepts a root with no children.
    if (budget != nullptr) {
      if (*budget == 0) {
        return FailureText(
            Format("node records from position %llu: gave up the search for the tree",
                   static_cast<ull>(root_position)));
      }
      --*budget;
    }
    if (nodes->size() >= most_records) {
      return FailureText(
          Format("the child tables name more node records than the %llu bytes from position "
                 "%llu can hold",
                 static_cast<ull>(view.size() - root_position), static_cast<ull>(root_position)));
    }
    TrnNode child;
    if (Status status = ReadNodeRecord(view, child_position, &child); !status) return status;
    const int32_t parent_index = frame.node;
    const int32_t child_index = static_cast<int32_t>(nodes->size());
    child.parent = parent_index;
    child.slot = slot;
    const bool has_table = !child.child_table.empty();
    nodes->push_back(std::move(child));  // |frame| and |parent| may move from here on
    (*nodes)[parent_index].children[slot] = child_index;
    // Only a child with a table gets a frame. It goes on top, so its subtree is finished before
    // the parent's next slot.
    if (has_table) stack.push_back({child_index, 0});
  }

  // Depth first order is file order in a well-formed file; sort only to test for overlaps.
  std::vector<std::pair<uint64_t, uint64_t>> extents;
  extents.reserve(nodes->size());
  for (const TrnNode& node : *nodes) extents.emplace_back(node.position, node.end);
  // The positions are distinct because of |seen|, so sorting the pairs orders the records by
  // position.
  if (!std::is_sorted(extents.begin(), extents.end())) std::sort(extents.begin(), extents.end());
  uint64_t end = 0;
  for (size_t i = 0; i < extents.size(); ++i) {
    // With records in position order, testing each one against the one before it is enough.
    if (i > 0 && extents[i].first < extents[i - 1].second) {
      return FailureText(
          Format("node record at position %llu overlaps the node record at position %llu",
                 static_cast<ull>(extents[i].first), static_cast<ull>(extents[i - 1].first)));
    }
    end = std::max(end, extents[i].second);
  }
  // The records must run exactly to the end of the view. Trailing bytes, or a gap after the last
  // record, make the tree fail.
  if (end != view.size()) {
    return FailureText(Format(
        "the node records from position %llu end at position %llu, but the file goes on to %llu",
        static_cast<ull>(root_position), static_cast<ull>(end), static_cast<ull>(view.size())));
  }
  return Ok();
}

}  // namespace dunecast

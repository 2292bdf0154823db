// One two-way and one oneway method: three places to patch.
service Sample {
  i32 Get(1: i32 a)
  oneway void Put(1: i32 a)
}

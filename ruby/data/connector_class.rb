# How a script names one of its component's pins: equal to both the pin's index and
# its name, and ordered and counted by its index.
class RubyEditConnector
  include Comparable

  def initialize(i, s)
    @index = i
    @name = s
  end

  def index
    @index
  end

  def name
    @name
  end

  def ==(v)
    @index == v || @name == v
  end

  def coerce(v)
    [RubyEditConnector.new(v, ''), self]
  end

  def <=>(v)
    if v.is_a?(RubyEditConnector)
      @index <=> v.index
    elsif v.is_a?(Numeric)
      @index <=> v
    else
      a, b = v.coerce(self)
      a <=> b
    end
  rescue Exception
    nil
  end

  [:+, :-, :*, :/].each do |op|
    define_method(op) do |v|
      if v.is_a?(RubyEditConnector)
        @index.send(op, v.index)
      elsif v.is_a?(Numeric)
        @index.send(op, v)
      else
        a, b = v.coerce(self)
        a.index.send(op, b.index)
      end
    end
  end
end

# A pin name equals its connector, so `case` on pin names matches connectors; any
# other pair of values compares strictly.
class String
  def ==(s)
    s.class == RubyEditConnector ? s == self : eql?(s)
  end

  def ===(s)
    s.class == RubyEditConnector ? s == self : eql?(s)
  end
end
